// The castles and music the helper writes for the tests.
#include "helper_castles.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "castle_writer.h"
#include "formats/module_writer.h"
#include "formats/ogg_writer.h"

namespace drusk {

namespace {

// Every picture of the castle is a pattern no two places share, so a frame
// of the wrong room, facing or scale cannot pass for the right one.
std::vector<uint32_t> patternPicture(uint32_t seed) {
    std::vector<uint32_t> colours(640 * 480);
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            uint32_t red = (x + seed * 37) & 0xFF;
            uint32_t green = (y + seed * 91) & 0xFF;
            uint32_t blue = ((x / 8 + y / 8) % 2 ? 0xC0 : 0x30) ^ (seed * 16 & 0xFF);
            colours[y * 640 + x] = 0xFF000000 | red << 16 | green << 8 | blue;
        }
    }
    return colours;
}

}  // namespace

// Three rooms in an L: (0,0) and (1,0) in the top row, (1,1) below. The
// start is (0,0) facing east; arriving in (1,0) facing east says something
// on two lines and plays a sound.
int writeCastle(const std::string& dir) {
    std::string game = "1,1,0,0,0,0\n0,1,0,0,0,0\n";
    for (int row = 2; row < 8; ++row)
        game += "0,0,0,0,0,0\n";
    game += "0,0,3\n'\n0,1,e,_,chime,Welcome to the east room^Two lines of text\n";
    // The views are numbered in the order the castle writer asks for them.
    uint32_t nextView = 1;
    auto paint = [&nextView](const std::string& name) {
        if (name == "img/titlecard.bmp") return patternPicture(100);
        if (name == "img/gameover.bmp") return patternPicture(200);
        return patternPicture(nextView++);
    };
    if (!testing::writeCastle(dir, game, paint)) return 1;
    std::vector<float> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * std::sin(static_cast<float>(i) * 0.06f);
    PcmSound sound{tone.data(), static_cast<int64_t>(tone.size()), 1, 44100};
    return writeOggVorbis(dir + "/sfx/chime.ogg", sound) == 0 ? 0 : 1;
}

// One second of a 440 Hz tone as the only sample of a looping module.
int writeVorbisMusic(const std::string& path) {
    constexpr int32_t rate = 22050;
    std::vector<float> tone(rate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.8f * std::sin(static_cast<float>(i) * 2.0f * 3.14159265f * 440.0f / rate);
    PcmSound sound{tone.data(), static_cast<int64_t>(tone.size()), 1, rate};
    return writeVorbisSampleModule(path, sound) == 0 ? 0 : 1;
}

int writeRoomsCastle(const std::string& dir, int rooms) {
    return testing::writeCastle(dir, testing::roomsCastleText(rooms)) ? 0 : 1;
}

}  // namespace drusk
