// The C face of the editor's core: one session on /castle, the last answer
// kept until the next call. Nothing thrown inside gets past it: a refusal
// or a failed allocation is an answer like any other, and the session is
// left as a call that never happened would leave it.
#include "editor/core/edit_api.h"

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "editor/core/edit_core.h"
#include "editor/core/picture_convert.h"

namespace {

constexpr const char* castleRoot = "/castle";
// Said when even the words of a failure cannot be made.
constexpr const char* outOfMemoryAnswer =
    "{\"ok\":false,\"error\":\"the editor ran out of memory\"}";

drusk::edit::EditSession& session() {
    static drusk::edit::EditSession theSession(castleRoot);
    return theSession;
}

std::string& kept() {
    static std::string theAnswer;
    return theAnswer;
}

const char* answer(std::string text) {
    kept() = std::move(text);
    return kept().c_str();
}

// The page's model where it lies, not copied: it may be megabytes.
std::string_view modelText(const char* modelJson) {
    return modelJson ? std::string_view(modelJson) : std::string_view();
}

// Why a call failed, from what it threw; "" when even that cannot be said.
std::string thrownReason(bool& outOfMemory) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::exception& e) {
        try {
            return e.what();
        } catch (...) {
            outOfMemory = true;
        }
    } catch (...) {
    }
    return "";
}

std::string failureReason(bool outOfMemory, const std::string& thrown) {
    if (outOfMemory) return drusk::edit::outOfMemoryReason;
    return "the editor's core failed" + (thrown.empty() ? std::string() : ": " + thrown);
}

// Runs one call of the core; whatever it throws becomes its answer.
template <typename Call>
const char* guarded(Call call) {
    bool outOfMemory = false;
    std::string thrown;
    try {
        return answer(call());
    } catch (...) {
        thrown = thrownReason(outOfMemory);
    }
    // The answer being built may be what ran out: the last one goes first.
    kept().clear();
    kept().shrink_to_fit();
    try {
        return answer(drusk::edit::failureJson(session(), failureReason(outOfMemory, thrown)));
    } catch (...) {
        return outOfMemoryAnswer;
    }
}

}  // namespace

extern "C" {

const char* edit_load(void) {
    return guarded([] { return drusk::edit::loadCastleJson(session()); });
}

const char* edit_save(const char* modelJson) {
    return guarded([&] { return drusk::edit::saveCastleJson(session(), modelText(modelJson)); });
}

const char* edit_save_to(const char* modelJson, const char* path) {
    return guarded([&] {
        return drusk::edit::saveCastleJsonTo(session(), modelText(modelJson), path ? path : "");
    });
}

const char* edit_check(void) {
    return guarded([] { return drusk::edit::checkCastleJson(session()); });
}

const unsigned char* edit_frame(int row, int column, int facing, int slot) {
    bool outOfMemory = false;
    std::string thrown;
    try {
        return drusk::edit::composeFrameRgba(session(), row, column, facing, slot);
    } catch (...) {
        thrown = thrownReason(outOfMemory);
    }
    // What the frames are drawn from may be half made: it is made afresh.
    drusk::edit::forgetFrames(session());
    try {
        session().lastError = failureReason(outOfMemory, thrown);
    } catch (...) {
        session().lastError.clear();
    }
    return nullptr;
}

const char* edit_convert_picture(const char* inPath, const char* outPath, int bits) {
    return guarded([&] {
        return drusk::edit::convertPictureJson(session(), inPath ? inPath : "",
                                               outPath ? outPath : "", bits);
    });
}

const char* edit_description(int row, int column, int facing) {
    return guarded([&] { return drusk::edit::descriptionJson(session(), row, column, facing); });
}

const char* edit_typed_text(const char* text) {
    return guarded(
        [&] { return drusk::edit::typedTextJson(session(), text ? std::string_view(text) : ""); });
}

const char* edit_drawn_text(const char* path) {
    return guarded([&] { return drusk::edit::drawnTextJson(session(), path ? path : ""); });
}

const char* edit_last_error(void) {
    return guarded([] { return session().lastError; });
}
}
