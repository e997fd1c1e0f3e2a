// The system's sound library, kept from writing to standard error while SDL
// opens and closes the device: each platform's form in
// audio_output_posix.cpp or audio_output_windows.cpp.
#pragma once

namespace drusk {

// What quietenSoundSystem changed, for restoreSoundSystem to undo.
struct QuietSoundSystem {
    void* library = nullptr;  // the library loaded to quieten it, if any
};

QuietSoundSystem quietenSoundSystem();
void restoreSoundSystem(const QuietSoundSystem& quiet);

}  // namespace drusk
