// The POSIX form of quietening the system's sound library: the ALSA
// library prints its complaints (no sound card, unknown device) to standard
// error unless told otherwise, and SDL loads it without doing so.
#include "audio/audio_output_platform.h"

#include <dlfcn.h>

namespace drusk {

namespace {

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

void setAlsaErrorHandler(void* alsa, AlsaErrorHandler handler) {
    if (!alsa) return;
    auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(handler);
}

}  // namespace

QuietSoundSystem quietenSoundSystem() {
    QuietSoundSystem quiet;
    quiet.library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    setAlsaErrorHandler(quiet.library, quietAlsa);
    return quiet;
}

void restoreSoundSystem(const QuietSoundSystem& quiet) {
    setAlsaErrorHandler(quiet.library, nullptr);
    if (quiet.library) dlclose(quiet.library);
}

}  // namespace drusk
