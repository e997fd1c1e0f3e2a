// The Windows form of quietening the system's sound library: Windows' sound
// drivers write nothing to the console, so there is nothing to quieten.
#include "audio/audio_output_platform.h"

namespace drusk {

QuietSoundSystem quietenSoundSystem() {
    return {};
}

void restoreSoundSystem(const QuietSoundSystem&) {}

}  // namespace drusk
