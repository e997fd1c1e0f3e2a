// SDL's virtual joysticks standing in for game controllers, for tests and
// benchmarks that plug pads into a real window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace drusk::testing {

// A pad SDL knows as a game controller, with every button and axis in
// SDL's own order, so their names index them. Header-only, for the soak's
// preloaded pad library too.
inline SDL_VirtualJoystickDesc standardPadDescription(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = name;
    return desc;
}

// A virtual joystick, attached on creation and detached with the object;
// open so the test can move its buttons and axes. SDL is the screen's: a
// pad lives while the screen is open.
class VirtualPad {
  public:
    // A pad SDL knows as a game controller, with every button and axis.
    VirtualPad();
    // A joystick with three buttons that only a mapping makes a controller.
    explicit VirtualPad(const char* name);
    ~VirtualPad();
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool ok() const { return joystick_ != nullptr; }
    std::string guid() const;
    void button(int button, bool down);
    void axis(int axis, int16_t value);

  private:
    void attach(const SDL_VirtualJoystickDesc& desc);

    SDL_JoystickID id_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace drusk::testing
