#include <vector>

#include "audio/mixer.h"
#include "audio/ogg_decoder.h"
#include "audio/sound_clip.h"
#include "audio/sound_files.h"

namespace drusk {

// The same steps as the loader takes for a voice: a stated short length is
// decoded whole, anything else must yield its first frames.
bool soundFilePlays(const std::string& path) {
    OggDecoderPtr decoder = openOggFile(openSoundFile(path));
    if (!decoder) return false;
    int64_t stated = oggStatedFrames(*decoder);
    if (stated > 0 && stated <= maxSharedClipFrames) {
        SoundClip clip;
        return decodeWholeClip(*decoder, clip, 2 * maxSharedClipFrames) == 0;
    }
    std::vector<float> frames(2 * static_cast<size_t>(streamStartFrames));
    return decodeOggFrames(*decoder, frames.data(), streamStartFrames) > 0;
}

}  // namespace drusk
