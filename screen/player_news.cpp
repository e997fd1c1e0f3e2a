/*
 * Keeps a fixed table of listener and context pairs, hands each PlayerNews to every filled slot in
 * table order, and turns an event's key string into a key code. Slots are filled first-free and
 * emptied in place.
 */
#include "screen/player_news.h"

namespace drusk {

namespace {

struct ListenerSlot {
    NewsListener listener = nullptr;
    void* context = nullptr;
};

ListenerSlot listeners[newsListenerSlots];

constexpr char extendedPrefix = static_cast<char>(0xFF);

}  // namespace

bool addNewsListener(NewsListener listener, void* context) {
    ListenerSlot* free = nullptr;
    for (ListenerSlot& slot : listeners) {
        if (slot.listener == listener && slot.context == context) return true;
        // Only the first empty slot is remembered, but the scan goes on to the end, so a pair
        // already listed in a later slot is found and not added twice.
        if (!slot.listener && !free) free = &slot;
    }
    if (!free) return false;
    *free = {listener, context};
    return true;
}

void removeNewsListener(NewsListener listener, void* context) {
    for (ListenerSlot& slot : listeners) {
        if (slot.listener == listener && slot.context == context) slot = {};
    }
}

void tellNews(const PlayerNews& news) {
    for (const ListenerSlot& slot : listeners) {
        if (slot.listener) slot.listener(news, slot.context);
    }
}

KeyCode keyCodeFromString(std::string_view key) {
    // One character is that byte taken as signed, so a byte above 127 gives a negative code.
    if (key.size() == 1) return static_cast<signed char>(key[0]);
    // Two characters starting with the 0xFF prefix name an extended key by their second byte;
    // anything else is noKey.
    if (key.size() == 2 && key[0] == extendedPrefix) {
        return extendedKey(static_cast<uint8_t>(key[1]));
    }
    return noKey;
}

}  // namespace drusk
