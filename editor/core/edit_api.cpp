// The C face of the editor's core: one session on /castle, the last answer
// kept until the next call.
#include "editor/core/edit_api.h"

#include <string>

#include "editor/core/edit_core.h"
#include "editor/core/picture_convert.h"

namespace {

constexpr const char* castleRoot = "/castle";

drusk::edit::EditSession& session() {
    static drusk::edit::EditSession theSession(castleRoot);
    return theSession;
}

const char* answer(std::string text) {
    static std::string kept;
    kept = std::move(text);
    return kept.c_str();
}

}  // namespace

extern "C" {

const char* edit_load(void) {
    return answer(drusk::edit::loadCastleJson(session()));
}

const char* edit_save(const char* modelJson) {
    return answer(drusk::edit::saveCastleJson(session(), modelJson ? modelJson : ""));
}

const char* edit_save_to(const char* modelJson, const char* path) {
    return answer(
        drusk::edit::saveCastleJsonTo(session(), modelJson ? modelJson : "", path ? path : ""));
}

const char* edit_check(void) {
    return answer(drusk::edit::checkCastleJson(session()));
}

const unsigned char* edit_frame(int row, int column, int facing, int slot) {
    return drusk::edit::composeFrameRgba(session(), row, column, facing, slot);
}

const char* edit_convert_picture(const char* inPath, const char* outPath, int bits) {
    return answer(drusk::edit::convertPictureJson(session(), inPath ? inPath : "",
                                                  outPath ? outPath : "", bits));
}

const char* edit_last_error(void) {
    return answer(session().lastError);
}
}
