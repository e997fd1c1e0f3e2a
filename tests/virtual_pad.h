// SDL's virtual joysticks standing in for game controllers, for tests and
// benchmarks that plug pads into a real window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace drusk::testing {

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
