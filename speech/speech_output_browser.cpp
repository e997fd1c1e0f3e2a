// The browser: the page's speech synthesis, which speaks in the voice and
// language the browser and the system chose. Browsers speak only once the
// player has touched the page; what is said before that (the title) waits
// for the first key or tap and is said then. The synthesis queues and
// speaks on its own, so nothing here waits.
#include <emscripten.h>

#include "speech/speech_output.h"

namespace drusk {

namespace {

EM_JS(int, browserHasSpeech, (), {
    if (typeof speechSynthesis == "undefined") return 0;
    if (typeof SpeechSynthesisUtterance == "undefined") return 0;
    return 1;
});

EM_JS(void, browserSpeak, (const char* text), {
    var words = UTF8ToString(text);
    var activation = navigator.userActivation;
    if (activation && !activation.hasBeenActive) {
        // Said at the first key or tap, unless newer words come first.
        Module["druskSpeechWaiting"] = words;
        if (!Module["druskSpeechUnlock"]) {
            var unlock = function() {
                [ "keydown", "pointerdown" ].forEach(
                    function(type) { removeEventListener(type, unlock, true); });
                Module["druskSpeechUnlock"] = null;
                var waiting = Module["druskSpeechWaiting"];
                Module["druskSpeechWaiting"] = null;
                if (waiting) speechSynthesis.speak(new SpeechSynthesisUtterance(waiting));
            };
            Module["druskSpeechUnlock"] = unlock;
            [ "keydown", "pointerdown" ].forEach(
                function(type) { addEventListener(type, unlock, true); });
        }
        return;
    }
    speechSynthesis.speak(new SpeechSynthesisUtterance(words));
});

EM_JS(void, browserCancelSpeech, (), {
    Module["druskSpeechWaiting"] = null;
    speechSynthesis.cancel();
});

}  // namespace

bool openSpeechOutput(std::string& reason) {
    if (browserHasSpeech()) return true;
    reason = "this browser has no speech synthesis";
    return false;
}

void speakOnOutput(const std::string& text) {
    browserSpeak(text.c_str());
}

void cancelSpeechOutput() {
    browserCancelSpeech();
}

void closeSpeechOutput() {
    browserCancelSpeech();
}

// A page cannot tell whether a screen reader runs; its live region reaches
// one whether speech is on or not.
bool desktopScreenReaderOn() {
    return false;
}

}  // namespace drusk
