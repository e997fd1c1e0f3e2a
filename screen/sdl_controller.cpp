/*
 * Turns SDL game controller input into the game's key codes. Each open controller has a slot with
 * a ControllerHold: the d-pad and the left stick give arrow keys, A and Start give Enter, Back
 * gives Escape. The last direction pressed repeats on a timer until no longer held, and keys
 * gathered in an SdlKeyInput are pushed to the game with pushKey. Nothing acts until
 * startControllers has run; then handleControllerEvent, updateControllers and repeatControllerKeys
 * act on events and timers, and controllerUpdateWaitMs and controllerWaitMs say how long until the
 * next poll or repeat is due.
 */
#include "screen/sdl_controller.h"

#include <cstdlib>
#include <string>

#include "textin/program.h"

namespace drusk {

namespace {

constexpr KeyCode upKey = extendedKey(0x48);
constexpr KeyCode downKey = extendedKey(0x50);
constexpr KeyCode leftKey = extendedKey(0x4B);
constexpr KeyCode rightKey = extendedKey(0x4D);
constexpr KeyCode enterKey = 13;
constexpr KeyCode escapeKey = 27;

constexpr char mappingFileName[] = "/gamecontrollerdb.txt";

// Ties each arrow key to its bit in ControllerHold::dpad and to its stick direction;
// directionOfButton returns entries of the table below by index.
struct Direction {
    KeyCode key;
    uint8_t dpadBit;
    StickDirection stick;
};

// Distinct single bits, so several held d-pad buttons share one byte.
constexpr Direction directions[] = {
    {upKey, 1, StickDirection::Up},
    {downKey, 2, StickDirection::Down},
    {leftKey, 4, StickDirection::Left},
    {rightKey, 8, StickDirection::Right},
};

const Direction* directionOfButton(uint8_t button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return &directions[0];
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return &directions[1];
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return &directions[2];
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return &directions[3];
        default:
            return nullptr;
    }
}

const Direction* directionOfStick(StickDirection stick) {
    for (const Direction& direction : directions) {
        if (direction.stick == stick) return &direction;
    }
    return nullptr;
}

// A direction counts as held while its d-pad button is down or the stick leans its way, so letting
// go of one keeps the repeat while the other still holds it.
bool stillHeld(const ControllerHold& hold, KeyCode key) {
    for (const Direction& direction : directions) {
        if (direction.key == key) {
            return (hold.dpad & direction.dpadBit) != 0 || hold.stick == direction.stick;
        }
    }
    return false;
}

// Keys beyond the buffer's capacity are dropped.
void append(SdlKeyInput& keys, KeyCode code) {
    if (keys.count < static_cast<int>(sizeof keys.codes / sizeof keys.codes[0])) {
        keys.codes[keys.count++] = code;
    }
}

// A new press gives its key at once and takes over the repeat, as the
// last key pressed does on a keyboard.
void pressDirection(ControllerHold& hold, KeyCode key, uint32_t now, SdlKeyInput& keys) {
    append(keys, key);
    hold.repeating = key;
    hold.nextRepeat = now + controllerRepeatDelayMs;
}

void stopRepeatUnlessHeld(ControllerHold& hold) {
    if (hold.repeating != noKey && !stillHeld(hold, hold.repeating)) hold.repeating = noKey;
}

// How far the stick leans the direction's way (negative: the other way).
int lean(const ControllerHold& hold, StickDirection stick) {
    switch (stick) {
        case StickDirection::Up:
            return -hold.stickY;
        case StickDirection::Down:
            return hold.stickY;
        case StickDirection::Left:
            return -hold.stickX;
        case StickDirection::Right:
            return hold.stickX;
        default:
            return 0;
    }
}

// The direction stays while the stick leans its way and no further along
// the other axis.
StickDirection stickDirection(const ControllerHold& hold) {
    int x = hold.stickX, y = hold.stickY;
    if (hold.stick != StickDirection::None) {
        bool horizontal = hold.stick == StickDirection::Left || hold.stick == StickDirection::Right;
        int across = std::abs(horizontal ? y : x);
        int along = lean(hold, hold.stick);
        if (along >= stickReleaseValue && across <= along) return hold.stick;
    }
    if (std::abs(x) >= std::abs(y)) {
        if (x >= stickPressValue) return StickDirection::Right;
        if (x <= -stickPressValue) return StickDirection::Left;
    } else {
        if (y >= stickPressValue) return StickDirection::Down;
        if (y <= -stickPressValue) return StickDirection::Up;
    }
    return StickDirection::None;
}

void buttonKeys(ControllerHold& hold, const SDL_ControllerButtonEvent& button, uint32_t now,
                SdlKeyInput& keys) {
    bool down = button.state == SDL_PRESSED;
    if (const Direction* direction = directionOfButton(button.button)) {
        // A down report for a button already held gives no key.
        if (down && !(hold.dpad & direction->dpadBit)) {
            hold.dpad |= direction->dpadBit;
            pressDirection(hold, direction->key, now, keys);
        } else if (!down) {
            hold.dpad &= static_cast<uint8_t>(~direction->dpadBit);
            // The repeat ends only when its own key, which may be another direction's, is held by
            // neither the d-pad nor the stick.
            stopRepeatUnlessHeld(hold);
        }
        return;
    }
    // Other buttons give their key on press only and never repeat.
    if (!down) return;
    switch (button.button) {
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_START:
            append(keys, enterKey);
            break;
        case SDL_CONTROLLER_BUTTON_BACK:
            append(keys, escapeKey);
            break;
        default:
            break;
    }
}

void axisKeys(ControllerHold& hold, const SDL_ControllerAxisEvent& axis, uint32_t now,
              SdlKeyInput& keys) {
    // Only the left stick's two axes are followed; any other axis is ignored.
    if (axis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        hold.stickX = axis.value;
    } else if (axis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        hold.stickY = axis.value;
    } else {
        return;
    }
    StickDirection leaning = stickDirection(hold);
    // Keys come only when the leaning direction changes, so motion within one direction gives no
    // further keys.
    if (leaning == hold.stick) return;
    hold.stick = leaning;
    if (const Direction* direction = directionOfStick(leaning)) {
        pressDirection(hold, direction->key, now, keys);
    } else {
        stopRepeatUnlessHeld(hold);
    }
}

// The open check keeps a closed slot from matching; -1 when no open slot has the id.
int slotOf(const SdlControllers& controllers, SDL_JoystickID id) {
    for (int i = 0; i < maxControllers; ++i) {
        if (controllers.holds[i].id == id && controllers.open[i]) return i;
    }
    return -1;
}

// Ignores devices that are not game controllers, have a negative id or are already open, so a
// device met twice is opened once. Takes the first free slot; with every slot full the device
// stays unopened, and if opening fails the slot stays free.
void addController(SdlControllers& controllers, int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (id < 0 || slotOf(controllers, id) >= 0) return;
    for (int i = 0; i < maxControllers; ++i) {
        if (controllers.open[i]) continue;
        controllers.open[i].reset(SDL_GameControllerOpen(deviceIndex));
        if (controllers.open[i]) {
            controllers.holds[i] = ControllerHold{};
            controllers.holds[i].id = id;
        }
        return;
    }
}

void removeController(SdlControllers& controllers, SDL_JoystickID id) {
    int slot = slotOf(controllers, id);
    if (slot < 0) return;
    controllers.open[slot].reset();
    // The hold is cleared too, so no repeat goes on from a removed pad.
    controllers.holds[slot] = ControllerHold{};
}

// -1 for any other event; it matches no open slot, as addController opens no negative id.
SDL_JoystickID eventController(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            return event.cbutton.which;
        case SDL_CONTROLLERAXISMOTION:
            return event.caxis.which;
        default:
            return -1;
    }
}

void pushAll(const SdlKeyInput& keys) {
    for (int i = 0; i < keys.count; ++i)
        pushKey(keys.codes[i]);
}

bool anyControllerOpen(const SdlControllers& controllers) {
    for (const OpenController& controller : controllers.open) {
        if (controller) return true;
    }
    return false;
}

// SDL drops a pad's presses while none of its windows has the keyboard
// focus (unless told to keep them), so reading often is wasted then.
bool padsHeard() {
    return SDL_GetKeyboardFocus() != nullptr ||
           SDL_GetHintBoolean(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, SDL_FALSE);
}

// Polls at controllerPollMs while a pad is open and its input reaches the program, otherwise at
// controllerScanMs.
uint32_t updateIntervalMs(const SdlControllers& controllers) {
    return anyControllerOpen(controllers) && padsHeard() ? controllerPollMs : controllerScanMs;
}

}  // namespace

bool controllerKeys(ControllerHold& hold, const SDL_Event& event, uint32_t now, SdlKeyInput& keys) {
    // False for a hold with no controller or an event of another one; any other event of this
    // controller is one of the two button events eventController accepts.
    if (hold.id < 0 || eventController(event) != hold.id) return false;
    if (event.type == SDL_CONTROLLERAXISMOTION) {
        axisKeys(hold, event.caxis, now, keys);
    } else {
        buttonKeys(hold, event.cbutton, now, keys);
    }
    return true;
}

void controllerRepeats(ControllerHold& hold, uint32_t now, SdlKeyInput& keys) {
    // SDL_TICKS_PASSED compares through the signed difference, so a 32-bit tick wrap does not
    // stall the repeat.
    if (hold.repeating == noKey || !SDL_TICKS_PASSED(now, hold.nextRepeat)) return;
    append(keys, hold.repeating);
    // A window thread held up for a while gives one repeat, not a burst.
    hold.nextRepeat += controllerRepeatIntervalMs;
    // If controllerRepeatIntervalMs were 100, with nextRepeat 1000 and now 1350 one key is given,
    // 1100 has still passed, and the next repeat moves to 1450.
    if (SDL_TICKS_PASSED(now, hold.nextRepeat)) hold.nextRepeat = now + controllerRepeatIntervalMs;
}

// With SDL's automatic joystick updates off, pad state changes only when updateControllers calls
// SDL_GameControllerUpdate, at the rate updateIntervalMs sets.
void takeOverControllerUpdates() {
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
}

void startControllers(SdlControllers& controllers) {
    // Does nothing when already started or when the subsystem fails to start; started then stays
    // false and every other function here returns early.
    if (controllers.started) return;
    // SDL reads SDL_GAMECONTROLLERCONFIG itself as it starts.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    controllers.started = true;
    controllers.lastUpdate = SDL_GetTicks();
    std::string mappings = assetRoot() + mappingFileName;
    // The mapping file under the asset root is optional; a missing file leaves SDL's own mappings.
    if (fileExists(mappings)) SDL_GameControllerAddMappingsFromFile(mappings.c_str());
    // SDL announced the controllers already there before the file's
    // mappings were in; those are opened here, the rest as they arrive.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        addController(controllers, i);
}

void stopControllers(SdlControllers& controllers) {
    if (!controllers.started) return;
    // Every slot is closed before the subsystem quits, so no controller handle outlives it.
    for (int i = 0; i < maxControllers; ++i) {
        controllers.open[i].reset();
        controllers.holds[i] = ControllerHold{};
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    controllers.started = false;
}

void handleControllerEvent(SdlControllers& controllers, const SDL_Event& event) {
    if (!controllers.started) return;
    // Added and removed devices open and close slots; events of an open controller give keys that
    // are pushed at once.
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            addController(controllers, event.cdevice.which);
            return;
        case SDL_CONTROLLERDEVICEREMOVED:
            removeController(controllers, event.cdevice.which);
            return;
        default:
            break;
    }
    int slot = slotOf(controllers, eventController(event));
    if (slot < 0) return;
    SdlKeyInput keys;
    controllerKeys(controllers.holds[slot], event, SDL_GetTicks(), keys);
    pushAll(keys);
}

void updateControllers(SdlControllers& controllers) {
    if (!controllers.started) return;
    // Due when the poll interval has run out or a repeat is due now.
    bool due = controllerUpdateWaitMs(controllers) == 0 || controllerWaitMs(controllers) == 0;
    if (!due) return;
    controllers.lastUpdate = SDL_GetTicks();
    SDL_GameControllerUpdate();
}

int32_t controllerUpdateWaitMs(const SdlControllers& controllers) {
    if (!controllers.started) return -1;
    uint32_t due = controllers.lastUpdate + updateIntervalMs(controllers);
    // The unsigned difference read as signed survives a tick wrap: lastUpdate 4294967290 plus 10
    // wraps to a due of 4, and at tick 4294967295 the wait left is 5; a time already past gives 0.
    int32_t left = static_cast<int32_t>(due - SDL_GetTicks());
    return left > 0 ? left : 0;
}

void repeatControllerKeys(SdlControllers& controllers) {
    if (!controllers.started) return;
    uint32_t now = SDL_GetTicks();
    SdlKeyInput keys;
    // Repeats of all slots are gathered first, then pushed together.
    for (ControllerHold& hold : controllers.holds)
        controllerRepeats(hold, now, keys);
    pushAll(keys);
}

// -1 when not started or when nothing repeats; otherwise the milliseconds until the earliest
// repeat, 0 when one is overdue.
int32_t controllerWaitMs(const SdlControllers& controllers) {
    if (!controllers.started) return -1;
    uint32_t now = SDL_GetTicks();
    int32_t wait = -1;
    for (const ControllerHold& hold : controllers.holds) {
        if (hold.repeating == noKey) continue;
        int32_t left = static_cast<int32_t>(hold.nextRepeat - now);
        if (left < 0) left = 0;
        if (wait < 0 || left < wait) wait = left;
    }
    return wait;
}

}  // namespace drusk
