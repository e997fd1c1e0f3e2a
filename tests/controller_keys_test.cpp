// The keys a game controller gives, from made-up controller events at
// made-up times: presses, the keyboard-like repeat, the stick's thresholds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/sdl_controller.h"

namespace drusk {
namespace {

// Two ids let a test tag events with a controller other than the one the hold follows. play always
// uses ourController.
constexpr SDL_JoystickID ourController = 3;
constexpr SDL_JoystickID otherController = 4;

const KeyCode up = extendedKey(0x48);
const KeyCode down = extendedKey(0x50);
const KeyCode left = extendedKey(0x4B);
const KeyCode right = extendedKey(0x4D);
constexpr KeyCode enter = 13;
constexpr KeyCode escape = 27;

// Press and Release become button events and Axis an axis motion. Repeat sends no event and asks
// controllerRepeats instead.
enum class Kind { Press, Release, Axis, Repeat };

// One step of a script: at a time, an event (or a repeat check) and the
// keys it must give.
struct Step {
    // Time in milliseconds, passed as the event time or the repeat-check time.
    uint32_t at;
    Kind kind;
    int what = 0;   // button or axis
    int value = 0;  // axis value
    // Expected codes in order; left empty, the step must give no key at all.
    std::vector<KeyCode> keys = {};
};

// Zero-initialising the event leaves every field the switch does not set at zero. play calls it
// only for Press, Release and Axis steps.
SDL_Event eventOf(const Step& step, SDL_JoystickID id) {
    SDL_Event event{};
    if (step.kind == Kind::Axis) {
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.which = id;
        event.caxis.axis = static_cast<uint8_t>(step.what);
        // The axis extremes the scripts use, 32767 and -32768, both fit int16_t unchanged.
        event.caxis.value = static_cast<int16_t>(step.value);
    } else {
        event.type = step.kind == Kind::Press ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = id;
        event.cbutton.button = static_cast<uint8_t>(step.what);
        event.cbutton.state = step.kind == Kind::Press ? SDL_PRESSED : SDL_RELEASED;
    }
    return event;
}

// One ControllerHold carries state from step to step, so presses, repeats and releases act on one
// another. Each step gets a fresh SdlKeyInput, so the comparison sees only that step's keys.
void play(const std::vector<Step>& script) {
    ControllerHold hold;
    hold.id = ourController;
    for (size_t i = 0; i < script.size(); ++i) {
        const Step& step = script[i];
        SdlKeyInput keys;
        if (step.kind == Kind::Repeat) {
            controllerRepeats(hold, step.at, keys);
        } else {
            // Every event must be claimed by controllerKeys, even one that gives no key, such as
            // B, X, the right stick or a trigger.
            EXPECT_TRUE(controllerKeys(hold, eventOf(step, ourController), step.at, keys));
        }
        // Only the first count entries of the codes buffer are compared.
        EXPECT_EQ(std::vector<KeyCode>(keys.codes, keys.codes + keys.count), step.keys)
            << "step " << i << " at " << step.at << " ms";
    }
}

// At 10 ms and at one below the delay nothing comes. At exactly the delay the first repeat comes,
// 20 ms later nothing, and one interval after the first repeat the second comes. After the release
// even a check at 5000 ms gives nothing.
TEST(ControllerKeys, DpadRepeatsLikeAHeldKey) {
    play({
        {0, Kind::Press, SDL_CONTROLLER_BUTTON_DPAD_UP, 0, {up}},
        {10, Kind::Repeat},
        {controllerRepeatDelayMs - 1, Kind::Repeat},
        {controllerRepeatDelayMs, Kind::Repeat, 0, 0, {up}},
        {controllerRepeatDelayMs + 20, Kind::Repeat},
        {controllerRepeatDelayMs + controllerRepeatIntervalMs, Kind::Repeat, 0, 0, {up}},
        {controllerRepeatDelayMs + 50, Kind::Release, SDL_CONTROLLER_BUTTON_DPAD_UP},
        {5000, Kind::Repeat},
    });
}

// The repeat clock restarts at the later press: nothing at the delay counted from 0, but left at
// 100 plus the delay. Only left ever repeats.
TEST(ControllerKeys, TheLastDirectionPressedTakesOverTheRepeat) {
    play({
        {0, Kind::Press, SDL_CONTROLLER_BUTTON_DPAD_UP, 0, {up}},
        {100, Kind::Press, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, {left}},
        {controllerRepeatDelayMs, Kind::Repeat},
        {100 + controllerRepeatDelayMs, Kind::Repeat, 0, 0, {left}},
        // Letting go of the older one changes nothing.
        {700, Kind::Release, SDL_CONTROLLER_BUTTON_DPAD_UP},
        {100 + controllerRepeatDelayMs + controllerRepeatIntervalMs, Kind::Repeat, 0, 0, {left}},
        {800, Kind::Release, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
        {900, Kind::Repeat},
    });
}

// A check far past due gives a single key, and the next one is due an interval after that check.
// At 3001 nothing comes, so missed intervals are not caught up.
TEST(ControllerKeys, AHeldUpThreadGetsOneRepeatNotABurst) {
    play({
        {0, Kind::Press, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, {down}},
        {3000, Kind::Repeat, 0, 0, {down}},
        {3001, Kind::Repeat},
        {3000 + controllerRepeatIntervalMs, Kind::Repeat, 0, 0, {down}},
    });
}

// A and Start both give Enter, Back gives Escape, and B and X give nothing. Releases give nothing
// either.
TEST(ControllerKeys, ButtonsGiveEnterAndEscapeOncePerPress) {
    play({
        {0, Kind::Press, SDL_CONTROLLER_BUTTON_A, 0, {enter}},
        {10, Kind::Release, SDL_CONTROLLER_BUTTON_A},
        {20, Kind::Press, SDL_CONTROLLER_BUTTON_START, 0, {enter}},
        {30, Kind::Press, SDL_CONTROLLER_BUTTON_BACK, 0, {escape}},
        {40, Kind::Press, SDL_CONTROLLER_BUTTON_B},
        {50, Kind::Press, SDL_CONTROLLER_BUTTON_X},
        {2000, Kind::Repeat},  // only directions repeat
    });
}

// The stick presses at stickPressValue and lets go only below stickReleaseValue. For example,
// -(stickReleaseValue + 1) keeps up held and repeating, and -(stickReleaseValue - 1) lets go, so
// the check at 2000 is silent. On the diagonal, X at 20000 gives right. Y at 19000 stays under X,
// but Y at 25000 overtakes X and gives down.
TEST(ControllerKeys, StickLeansPastAThresholdAndLetsGoBelowAnother) {
    play({
        {0, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTY, -(stickPressValue - 1)},
        {10, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTY, -stickPressValue, {up}},
        // Between the two values it stays pushed: no second press.
        {20, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTY, -(stickReleaseValue + 1)},
        {10 + controllerRepeatDelayMs, Kind::Repeat, 0, 0, {up}},
        {600, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTY, -(stickReleaseValue - 1)},
        {2000, Kind::Repeat},
        {2010, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTX, 32767, {right}},
        // Swinging over to the other side is a new press.
        {2020, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTX, -32768, {left}},
        {2030, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTX, 0},
        // A diagonal counts for the axis it leans further along.
        {2040, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTX, 20000, {right}},
        {2045, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTY, 19000},
        {2050, Kind::Axis, SDL_CONTROLLER_AXIS_LEFTY, 25000, {down}},
        // The right stick and the triggers give nothing.
        {2060, Kind::Axis, SDL_CONTROLLER_AXIS_RIGHTX, 32767},
        {2070, Kind::Axis, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767},
    });
}

// The event is refused with false and gives no key. Because the hold never took it, a repeat check
// at 5000 ms gives nothing either.
TEST(ControllerKeys, EventsOfAnotherControllerAreNotOurs) {
    ControllerHold hold;
    hold.id = ourController;
    SdlKeyInput keys;
    Step press{0, Kind::Press, SDL_CONTROLLER_BUTTON_DPAD_UP};
    EXPECT_FALSE(controllerKeys(hold, eventOf(press, otherController), 0, keys));
    EXPECT_EQ(keys.count, 0);
    controllerRepeats(hold, 5000, keys);
    EXPECT_EQ(keys.count, 0);
}

}  // namespace
}  // namespace drusk
