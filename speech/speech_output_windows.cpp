// Windows: the system's own voice (SAPI 5), in the voice, language and rate
// the player chose in the system's settings. The voice speaks on a thread
// of its own (asynchronous calls), so the speech thread never waits on it.
#include <windows.h>
// After windows.h, which it needs.
#include <sapi.h>

#include <memory>

#include "speech/speech_output.h"
#include "textin/wide_path_windows.h"

namespace drusk {

namespace {

struct VoiceReleaser {
    void operator()(ISpVoice* voice) const { voice->Release(); }
};
using Voice = std::unique_ptr<ISpVoice, VoiceReleaser>;

// The speech thread's alone: it initialises COM for itself, and the voice
// lives in that thread's apartment.
struct Service {
    bool comStarted = false;
    Voice voice;
};

Service& theService() {
    static Service* service = new Service;
    return *service;
}

}  // namespace

bool openSpeechOutput(std::string& reason) {
    Service& service = theService();
    if (!service.comStarted) {
        HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(started) && started != RPC_E_CHANGED_MODE) {
            reason = "COM cannot start";
            return false;
        }
        service.comStarted = SUCCEEDED(started);
    }
    ISpVoice* voice = nullptr;
    HRESULT made = CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice,
                                    reinterpret_cast<void**>(&voice));
    if (FAILED(made) || !voice) {
        reason = "the system has no voice";
        return false;
    }
    service.voice.reset(voice);
    return true;
}

void speakOnOutput(const std::string& text) {
    Service& service = theService();
    if (!service.voice) return;
    std::wstring words = wideFromUtf8(text);
    // A voice that cannot speak (Wine's answers "not implemented") says so
    // here; the game plays on all the same.
    service.voice->Speak(words.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr);
}

void cancelSpeechOutput() {
    Service& service = theService();
    if (service.voice) service.voice->Speak(nullptr, SPF_ASYNC | SPF_PURGEBEFORESPEAK, nullptr);
}

void closeSpeechOutput() {
    Service& service = theService();
    service.voice.reset();
    if (service.comStarted) CoUninitialize();
    service.comStarted = false;
}

bool desktopScreenReaderOn() {
    BOOL running = FALSE;
    if (!SystemParametersInfoW(SPI_GETSCREENREADER, 0, &running, 0)) return false;
    return running != FALSE;
}

}  // namespace drusk
