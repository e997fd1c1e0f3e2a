// Linux: the desktop's speech service through its client library, loaded
// when speech first opens, so the game runs where the library is missing.
// The library reads SPEECHD_ADDRESS itself. The screen reader's setting is
// read through the desktop's settings library, loaded the same way.
#include <dlfcn.h>
#include <speech-dispatcher/libspeechd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "speech/speech_output.h"

namespace drusk {

namespace {

const char* const speechLibraryName = "libspeechd.so.2";
const char* const settingsLibraryName = "libgio-2.0.so.0";
const char* const clientName = "drusk";
const char* const connectionName = "main";
// The desktop's own key for its screen reader, in the schema that holds it.
const char* const screenReaderSchema = "org.gnome.desktop.a11y.applications";
const char* const screenReaderKey = "screen-reader-enabled";

struct LibraryCloser {
    void operator()(void* library) const { dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

struct SpeechCalls {
    decltype(&spd_open2) open = nullptr;
    decltype(&spd_say) say = nullptr;
    decltype(&spd_cancel) cancel = nullptr;
    decltype(&spd_close) close = nullptr;
};

struct Service {
    Library library;
    SpeechCalls calls;
    SPDConnection* connection = nullptr;
};

// The speech thread's alone, and never destroyed: a thread held up in a
// service that never answers is inside the library when the game ends,
// which must not unload it under that thread.
Service& theService() {
    static Service* service = new Service;
    return *service;
}

template <typename Call>
bool findCall(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

bool loadSpeechLibrary(Service& s, std::string& reason) {
    if (s.library) return true;
    Library library(dlopen(speechLibraryName, RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        reason = std::string(speechLibraryName) + " is not installed";
        return false;
    }
    SpeechCalls calls;
    if (!findCall(library.get(), "spd_open2", calls.open) ||
        !findCall(library.get(), "spd_say", calls.say) ||
        !findCall(library.get(), "spd_cancel", calls.cancel) ||
        !findCall(library.get(), "spd_close", calls.close)) {
        reason = std::string(speechLibraryName) + " lacks the calls the game makes";
        return false;
    }
    s.library = std::move(library);
    s.calls = calls;
    return true;
}

// The calls of the settings library the screen reader's key needs; the
// schema is looked up first, as asking for a schema that is not installed
// ends the process.
struct SettingsCalls {
    void* (*defaultSource)() = nullptr;
    void* (*lookup)(void* source, const char* schema, int recursive) = nullptr;
    void (*unrefSchema)(void* schema) = nullptr;
    void* (*newSettings)(const char* schema) = nullptr;
    int (*getBoolean)(void* settings, const char* key) = nullptr;
    void (*unrefObject)(void* object) = nullptr;
    int (*hasKey)(void* schema, const char* key) = nullptr;
};

bool findSettingsCalls(void* library, SettingsCalls& calls) {
    return findCall(library, "g_settings_schema_source_get_default", calls.defaultSource) &&
           findCall(library, "g_settings_schema_source_lookup", calls.lookup) &&
           findCall(library, "g_settings_schema_unref", calls.unrefSchema) &&
           findCall(library, "g_settings_new", calls.newSettings) &&
           findCall(library, "g_settings_get_boolean", calls.getBoolean) &&
           findCall(library, "g_object_unref", calls.unrefObject) &&
           findCall(library, "g_settings_schema_has_key", calls.hasKey);
}

}  // namespace

bool openSpeechOutput(std::string& reason) {
    Service& service = theService();
    if (!loadSpeechLibrary(service, reason)) return false;
    char* error = nullptr;
    // The default address, which SPEECHD_ADDRESS sets; the service is
    // started as the desktop does when it is installed but not running.
    service.connection = service.calls.open(clientName, connectionName, nullptr, SPD_MODE_SINGLE,
                                            nullptr, 1, &error);
    if (service.connection) return true;
    reason = error ? error : "the speech service does not answer";
    std::free(error);
    return false;
}

void speakOnOutput(const std::string& text) {
    Service& service = theService();
    if (service.connection) service.calls.say(service.connection, SPD_TEXT, text.c_str());
}

void cancelSpeechOutput() {
    Service& service = theService();
    if (service.connection) service.calls.cancel(service.connection);
}

void closeSpeechOutput() {
    Service& service = theService();
    if (service.connection) service.calls.close(service.connection);
    service.connection = nullptr;
}

bool desktopScreenReaderOn() {
    // Outside a desktop session there is no screen reader to ask about, and
    // the settings store would complain on standard error that it has no
    // place of its own.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !std::getenv("XDG_RUNTIME_DIR")) return false;
    Library library(dlopen(settingsLibraryName, RTLD_NOW | RTLD_LOCAL));
    SettingsCalls calls;
    if (!library || !findSettingsCalls(library.get(), calls)) return false;
    void* source = calls.defaultSource();
    if (!source) return false;
    void* schema = calls.lookup(source, screenReaderSchema, 1);
    if (!schema) return false;
    bool known = calls.hasKey(schema, screenReaderKey) != 0;
    calls.unrefSchema(schema);
    if (!known) return false;
    void* settings = calls.newSettings(screenReaderSchema);
    if (!settings) return false;
    bool on = calls.getBoolean(settings, screenReaderKey) != 0;
    calls.unrefObject(settings);
    // The settings library keeps threads and types of its own once loaded;
    // it is never unloaded.
    library.release();
    return on;
}

}  // namespace drusk
