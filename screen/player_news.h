// What the game tells the player besides its picture, for the platforms that
// also say it another way: the page's own text and touch controls, speech.
// The game tells each scene once, as it is drawn; listeners run on the game
// thread and must return quickly, as the frame waits for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/keyboard.h"

namespace drusk {

enum class NewsScene : uint8_t {
    Title,     // the title picture, waiting for any key
    Playing,   // a frame of play, its message in the panel
    GameOver,  // a fatal event's frame, waiting for any key
};

// What the key before this frame did to the player.
enum class NewsMove : uint8_t {
    None,     // no move key (the first frame, or a letter)
    Stepped,  // into another room
    Turned,
    Blocked,  // a step into a wall or off the map
};

// At most this many different keys are listed; a castle has fewer events.
inline constexpr int newsKeySlots = 64;

struct PlayerNews {
    NewsScene scene = NewsScene::Title;
    NewsMove move = NewsMove::None;
    int32_t column = 0;
    int32_t row = 0;
    int32_t facing = 0;  // 0 north, 1 west, 2 south, 3 east
    // The panel's message in code page 437, "^" between its lines: an
    // event's, or the welcome line. Empty at the title.
    std::string_view message;
    bool messageFromEvent = false;
    // The keys an event of this room and facing answers, in the order the
    // game looks at them, each once.
    KeyCode keys[newsKeySlots] = {};
    int32_t keyCount = 0;
    // An event here answers any key, so no list can say which.
    bool anyKeyEvent = false;
};

using NewsListener = void (*)(const PlayerNews& news, void* context);

// A fixed table: every platform way of telling has a slot.
inline constexpr int newsListenerSlots = 4;

// False when the table is full. The same listener and context twice is
// listed once.
bool addNewsListener(NewsListener listener, void* context);
void removeNewsListener(NewsListener listener, void* context);

// Hands the news to every listener, in the order they were added.
void tellNews(const PlayerNews& news);

// The key code a key string of the game stands for, as an event's key
// field names it; noKey for a string no key press gives.
KeyCode keyCodeFromString(std::string_view key);

}  // namespace drusk
