// Game controllers as a second keyboard: the D-pad and the left stick give
// the cursor keys, repeated while held as a keyboard repeats them; A and
// Start give Enter, Back gives Escape. The keys go into the same queue as
// the keyboard's. Controllers may come and go while the game runs.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "screen/keyboard.h"
#include "screen/sdl_key_mapping.h"

namespace drusk {

// A held direction is repeated like a held key: first after the delay,
// then at the rate.
inline constexpr uint32_t controllerRepeatDelayMs = 500;
inline constexpr uint32_t controllerRepeatIntervalMs = 40;

// The left stick counts as pushed in a direction beyond the first value
// and as let go below the second, so a stick resting near the edge does
// not flutter.
inline constexpr int stickPressValue = 16000;
inline constexpr int stickReleaseValue = 12000;

inline constexpr int maxControllers = 8;

// While a pad is open and the window has the focus, the window thread reads
// the pads itself this often. A pad reports every 4 to 8 ms; looking every
// 30 ms adds 15 ms to a press on average and never more than 30 ms: under
// two refreshes of a 60 Hz display, and short of the 50 ms or so at which
// players begin to notice a button lagging the picture. It costs the
// waiting thread 33 wake-ups a second, where SDL's own polling of an open
// pad costs nearly 1000.
inline constexpr uint32_t controllerPollMs = 30;
// Otherwise it only looks for pads plugged in or out, as SDL notices them
// only when it looks.
inline constexpr uint32_t controllerScanMs = 1000;

enum class StickDirection : uint8_t { None, Up, Down, Left, Right };

// What one controller holds, by the keys it gives.
struct ControllerHold {
    SDL_JoystickID id = -1;  // -1: a free slot
    uint8_t dpad = 0;        // bits of the held D-pad directions
    StickDirection stick = StickDirection::None;
    int16_t stickX = 0;
    int16_t stickY = 0;
    KeyCode repeating = noKey;  // the direction key being repeated
    uint32_t nextRepeat = 0;    // in SDL ticks
};

struct ControllerCloser {
    void operator()(SDL_GameController* controller) const { SDL_GameControllerClose(controller); }
};
using OpenController = std::unique_ptr<SDL_GameController, ControllerCloser>;

struct SdlControllers {
    bool started = false;
    uint32_t lastUpdate = 0;  // SDL ticks of the last look at the pads
    ControllerHold holds[maxControllers];
    OpenController open[maxControllers];
};

// The keys of one controller event for the controller holding it; no SDL
// call, so every rule can be checked with made-up events and times.
// Returns false when the event is not a button or axis of a known
// controller.
bool controllerKeys(ControllerHold& hold, const SDL_Event& event, uint32_t now, SdlKeyInput& keys);
// The repeats due at now.
void controllerRepeats(ControllerHold& hold, uint32_t now, SdlKeyInput& keys);

// Leaves reading the pads to updateControllers: left to itself, SDL reads
// them inside every event wait, and while a joystick is open that wait
// stops blocking and looks every millisecond. Call before startControllers.
void takeOverControllerUpdates();

// Starts SDL's controller support on the window thread, with the mappings
// of SDL's database, SDL_GAMECONTROLLERCONFIG and a gamecontrollerdb.txt
// beside the program if there is one (read, never written).
void startControllers(SdlControllers& controllers);
void stopControllers(SdlControllers& controllers);

// In the window thread's event handling: opens and closes controllers as
// they come and go, and queues their keys.
void handleControllerEvent(SdlControllers& controllers, const SDL_Event& event);
// Once a cycle, before the events are taken: reads the pads and looks for
// pads plugged in or out when that is due (SDL queues what changed), and
// also when a repeat is due, so that a direction let go just before it
// does not repeat once more.
void updateControllers(SdlControllers& controllers);
// Milliseconds until updateControllers is next due, or -1 before the
// controllers start.
int32_t controllerUpdateWaitMs(const SdlControllers& controllers);
// Once a cycle: queues the repeats now due.
void repeatControllerKeys(SdlControllers& controllers);
// Milliseconds until the next repeat is due, or -1 when no direction is
// held: how long a waiting window thread may sleep.
int32_t controllerWaitMs(const SdlControllers& controllers);

}  // namespace drusk
