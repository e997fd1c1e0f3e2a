#include "audio/music_module.h"

#include <libopenmpt/libopenmpt.h>

#include <new>

namespace drusk {

struct MusicModule {
    openmpt_module* module;
};

namespace {

// The game's music and the checker's question about it are created alike,
// with `ctls` the only difference.
openmpt_module* createModule(const uint8_t* data, size_t size,
                             const openmpt_module_initial_ctl* ctls) {
    if (!data || size == 0) return nullptr;
    // The decoder's own log and error reports would go to the console; the
    // player is never shown them.
    return openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                              openmpt_error_func_ignore, nullptr, nullptr, nullptr,
                                              ctls);
}

}  // namespace

MusicModule* openMusicModule(const uint8_t* data, size_t size) {
    openmpt_module* module = createModule(data, size, nullptr);
    if (!module) return nullptr;
    openmpt_module_set_repeat_count(module, -1);
    auto* music = new (std::nothrow) MusicModule{module};
    if (!music) openmpt_module_destroy(module);
    return music;
}

bool musicModuleLoads(const uint8_t* data, size_t size) {
    // Creating a module runs its format's loader, which takes the module or
    // refuses it, and then plays every subsong through to measure it. The
    // measuring decides nothing and costs most of the time, so it is left
    // out here.
    const openmpt_module_initial_ctl skipMeasuring[] = {{"load.skip_subsongs_init", "1"},
                                                        {nullptr, nullptr}};
    openmpt_module* module = createModule(data, size, skipMeasuring);
    if (!module) return false;
    openmpt_module_destroy(module);
    return true;
}

void closeMusicModule(MusicModule* module) {
    if (!module) return;
    openmpt_module_destroy(module->module);
    delete module;
}

int64_t renderMusic(MusicModule* module, int32_t rate, float* out, int64_t frames) {
    if (frames <= 0) return 0;
    return static_cast<int64_t>(openmpt_module_read_interleaved_float_stereo(
        module->module, rate, static_cast<size_t>(frames), out));
}

double musicDurationSeconds(MusicModule* module) {
    return openmpt_module_get_duration_seconds(module->module);
}

}  // namespace drusk
