/*
 * Attaches an SDL virtual joystick, opens it and keeps its instance id. Button and axis calls set
 * its state through the open handle, and the destructor closes it and detaches the device.
 */
#include "virtual_pad.h"

namespace drusk::testing {

VirtualPad::VirtualPad() {
    attach(standardPadDescription("drusk test pad"));
}

VirtualPad::VirtualPad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.nbuttons = 3;
    desc.name = name;
    attach(desc);
}

VirtualPad::~VirtualPad() {
    if (joystick_) SDL_JoystickClose(joystick_);
    // Device indexes shift as joysticks come and go; the id stays.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
    }
}

std::string VirtualPad::guid() const {
    char text[64];
    // SDL writes the GUID as 32 hex digits and a terminator; 64 bytes leave room.
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick_), text, sizeof text);
    return text;
}

void VirtualPad::button(int button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualPad::axis(int axis, int16_t value) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, value);
}

void VirtualPad::attach(const SDL_VirtualJoystickDesc& desc) {
    int index = SDL_JoystickAttachVirtualEx(&desc);
    // On failure joystick_ stays null, so ok() reports false and id_ stays -1.
    if (index < 0) return;
    joystick_ = SDL_JoystickOpen(index);
    if (joystick_) id_ = SDL_JoystickInstanceID(joystick_);
}

}  // namespace drusk::testing
