/*
 * Holds one editing session over a castle folder and turns the page's calls into JSON answers.
 * loadCastleJson reads game.txt into session.loaded, and saveCastleJsonTo builds its new file
 * against that loaded copy, so each save compares with the last load. checkCastleJson and
 * composeFrameRgba both draw into an in-memory screen that ensureScreen opens once per session;
 * frames also use a cached FrameCastle that forgetFrames drops. Every success clears
 * session.lastError, and every failure sets it, mostly through failureJson, so the last-error call
 * can repeat the reason.
 */
#include "editor/core/edit_core.h"

#include "editor/core/frame_castle.h"
#include "editor/core/typed_text.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <nlohmann/json.hpp>

#include "check/castle.h"
#include "check/checks.h"
#include "check/preview.h"
#include "check/report.h"
#include "check/text.h"
#include "game/movement.h"
#include "game/view_descriptions.h"
#include "game/view_pictures.h"
#include "screen/code_page_437.h"
#include "screen/screen.h"

namespace drusk::edit {

using Json = nlohmann::json;

// Trailing slashes are stripped so that gamePath and the description paths join with exactly one
// slash: "/castle//" becomes "/castle". The size check keeps a lone "/" as it is.
EditSession::EditSession(std::string dir) : castleDir(std::move(dir)) {
    while (castleDir.size() > 1 && castleDir.back() == '/')
        castleDir.pop_back();
}

// The frame cache goes before the screen. Only a screen this session opened is closed; when
// ensureScreen found one already current, screenOpened stays false and that screen is left open.
EditSession::~EditSession() {
    frames.reset();
    if (screenOpened) closeScreen();
}

namespace {

constexpr const char* mapOrder = "map[row][column]: 8 rows north to south, 6 columns west to east";
constexpr uint32_t opaqueAlpha = 0xFF;

std::string gamePath(const EditSession& session) {
    return session.castleDir + "/game.txt";
}

Json linesJson(const LineRange& range) {
    return Json::array({range.first, range.last});
}

// Index i reads four parallel vectors of the file: model.events, facingFields, eventLines and
// recordLines. All of them must hold at least i + 1 entries. keyField puts back the "%" that the
// model's key lost when fatal was split off.
Json eventJson(const LoadedGameFile& file, size_t i) {
    const EventModel& e = file.model.events[i];
    Json out{{"from", e.from},
             {"row", e.row},
             {"column", e.column},
             {"facing", e.facing},
             {"facingField", jsonText(file.facingFields[i])},
             {"key", jsonText(e.key)},
             {"keyField", jsonText(e.key + (e.fatal ? "%" : ""))},
             {"keyShown", keyShown(e.key)},
             {"fatal", e.fatal},
             {"sound", jsonText(e.sound)},
             {"text", jsonText(e.text)},
             {"lines", linesJson(file.eventLines[i])},
             {"line", file.recordLines[i]}};
    // Both fields appear only for a cut message, so the page can treat their absence as "the whole
    // text is here".
    if (e.textCut) {
        out["textCut"] = true;
        out["textBytes"] = e.textBytes;
    }
    return out;
}

// Rows go outermost, so map[row][column] in the JSON matches cells[row][column] here and the
// mapOrder text.
Json modelJson(const LoadedGameFile& file) {
    const CastleModel& model = file.model;
    Json map = Json::array();
    for (int row = 0; row < mapRows; ++row) {
        Json cells = Json::array();
        for (int column = 0; column < mapColumns; ++column)
            cells.push_back(model.map.cells[row][column]);
        map.push_back(cells);
    }
    Json events = Json::array();
    for (size_t i = 0; i < model.events.size(); ++i)
        events.push_back(eventJson(file, i));
    Json out{{"ok", true},
             {"present", model.present},
             {"mapOrder", mapOrder},
             {"map", map},
             {"start",
              {{"column", model.start.column},
               {"row", model.start.row},
               {"facing", model.start.facing}}},
             {"events", events},
             {"eventSlots", eventSlots},
             {"lineEnd", file.lineEnd == "\r\n" ? "CRLF" : "LF"},
             {"headerLines", linesJson(file.headerLines)}};
    // Present only when the open failed but no refusal was raised; a missing game.txt just gives
    // present false.
    if (!file.openError.empty()) out["reason"] = "game.txt cannot be opened: " + file.openError;
    return out;
}

// A whole number of the model that fits the game's 32 bits.
int32_t wholeNumber(const Json& value, const std::string& name) {
    // Floats, strings, booleans and null are refused here; intField catches null before this
    // point.
    if (!value.is_number_integer())
        throw std::invalid_argument(name + " must be a whole number, not " + value.dump());
    // Numbers past the signed 64 bits arrive unsigned and would wrap as signed.
    const bool fits = value.is_number_unsigned()
                          ? value.get<uint64_t>() <= INT32_MAX
                          : value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX;
    if (!fits) throw std::invalid_argument(name + " is out of the game's range: " + value.dump());
    // By now the value lies within 32 bits, so reading it as int64_t and narrowing is exact. For
    // example, 3000000000 arrives unsigned, exceeds INT32_MAX and is refused above, while -5
    // passes through unchanged.
    return static_cast<int32_t>(value.get<int64_t>());
}

// A missing or null field takes the fallback, but a present value that is not a whole number
// throws.
int32_t intField(const Json& object, const char* name, int32_t fallback) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return fallback;
    return wholeNumber(*it, name);
}

// The first letter of the model the game cannot draw, said where it is;
// "" while every letter typed is one code page 437 has.
struct LackingNote {
    std::string said;
};

std::string lackingSaid(const LackingLetter& letter, size_t slot, const char* field) {
    std::string said = "event " + std::to_string(slot) + ": the " + field + " holds \"" +
                       check::utf8(letter.character) + "\" (" + codePointName(letter.character) +
                       "), which the game cannot draw: code page 437 has no such letter";
    if (!letter.nearest.empty()) said += "; \"" + letter.nearest.front() + "\" comes closest";
    return said;
}

// Only the first lacking letter of the whole model is noted, because said is filled only while
// empty. Every field is still converted. get<std::string> throws on a non-string, and
// saveCastleJsonTo reports that as an unreadable model.
std::string textField(const Json& object, const char* name, size_t slot, LackingNote& lacking) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return "";
    TypedText typed = codePage437Text(it->get<std::string>());
    if (!typed.lacking.empty() && lacking.said.empty())
        lacking.said = lackingSaid(typed.lacking.front(), slot, name);
    return std::move(typed.bytes);
}

// The model the page sends; throws on a shape that is not one.
CastleModel modelFromJson(const Json& in, LackingNote& lacking) {
    // A model sent by the page always counts as present. Missing "map", "start" or "events" make
    // at() throw, and that becomes the refusal in saveCastleJsonTo.
    CastleModel model;
    model.present = true;
    const Json& map = in.at("map");
    if (!map.is_array() || map.size() != mapRows)
        throw std::invalid_argument("map must be 8 rows of 6 values");
    for (int row = 0; row < mapRows; ++row) {
        const Json& cells = map[static_cast<size_t>(row)];
        if (!cells.is_array() || cells.size() != mapColumns)
            throw std::invalid_argument("map must be 8 rows of 6 values");
        for (int column = 0; column < mapColumns; ++column)
            model.map.cells[row][column] =
                wholeNumber(cells[static_cast<size_t>(column)], "a map value");
    }
    const Json& start = in.at("start");
    model.start.column = intField(start, "column", 0);
    model.start.row = intField(start, "row", 0);
    model.start.facing = intField(start, "facing", north);
    for (const Json& e : in.at("events")) {
        EventModel event;
        event.from = intField(e, "from", noRecord);
        event.row = intField(e, "row", 0);
        event.column = intField(e, "column", 0);
        event.facing = intField(e, "facing", north);
        // The slot named in a lacking-letter note is the event's position in the order sent, not
        // its "from".
        size_t slot = model.events.size();
        event.key = textField(e, "key", slot, lacking);
        event.fatal = e.value("fatal", false);
        event.sound = textField(e, "sound", slot, lacking);
        event.text = textField(e, "text", slot, lacking);
        model.events.push_back(std::move(event));
    }
    return model;
}

Json linesArray(const std::vector<int64_t>& lines) {
    Json out = Json::array();
    for (int64_t line : lines)
        out.push_back(line);
    return out;
}

// Any screen already current is reused. A memory screen opened here is marked so the destructor
// closes it. openMemoryScreen answers 0 on success.
bool ensureScreen(EditSession& session) {
    if (currentScreen()) return true;
    if (openMemoryScreen(frameWidth, frameHeight, screenDepth, gameScreenPages,
                         fullScreen | alphaPrimitives) == 0) {
        session.screenOpened = true;
        return true;
    }
    session.lastError = "cannot set up the picture in memory";
    return false;
}

// Four bytes are written per pixel: bits 16 to 23 as red, 8 to 15 as green, 0 to 7 as blue, then
// alpha 255. A pixel 0x00FF8000 becomes 255, 128, 0, 255.
void copyDrawingPage(EditSession& session) {
    std::vector<uint32_t> pixels = check::drawingPagePixels();
    session.frame.resize(pixels.size() * rgbaBytes);
    uint8_t* out = session.frame.data();
    for (uint32_t pixel : pixels) {
        *out++ = static_cast<uint8_t>(pixel >> 16);
        *out++ = static_cast<uint8_t>(pixel >> 8);
        *out++ = static_cast<uint8_t>(pixel);
        *out++ = opaqueAlpha;
    }
}

}  // namespace

// The next composeFrameRgba makes a new FrameCastle and reads everything again.
void forgetFrames(EditSession& session) {
    session.frames.reset();
}

// Setting lastError here is what lets edit_last_error repeat a refusal.
std::string failureJson(EditSession& session, const std::string& reason) {
    session.lastError = reason;
    return Json{{"ok", false}, {"error", reason}}.dump();
}

std::string jsonText(const std::string& bytes) {
    return check::asDrawn(bytes);
}

std::string fileBytes(const std::string& text) {
    return codePage437Text(text).bytes;
}

// Never fails: an empty list means every letter has a code page 437 byte.
std::string typedTextJson(EditSession& session, std::string_view text) {
    TypedText typed = codePage437Text(text);
    Json lacking = Json::array();
    for (const LackingLetter& letter : typed.lacking)
        lacking.push_back({{"character", check::utf8(letter.character)},
                           {"code", codePointName(letter.character)},
                           {"at", letter.at},
                           {"count", letter.count},
                           {"nearest", letter.nearest}});
    session.lastError.clear();
    return Json{{"ok", true}, {"lacking", lacking}}.dump();
}

std::string drawnTextJson(EditSession& session, const std::string& path) {
    // Read as a game.txt is, within the same size the editor opens.
    LoadedGameFile file = readGameFile(path);
    if (!file.refusal.empty()) return failureJson(session, file.refusal);
    session.lastError.clear();
    return Json{{"ok", true}, {"text", jsonText(file.bytes)}}.dump();
}

// A key not in the table is shown quoted as the game draws it, so k gives "\"k\"".
std::string keyShown(const std::string& key) {
    static const std::map<std::string, std::string> named = {
        {"_", "any key"},         {"", "no key (fires only with no key pressed)"},
        {" ", "Space"},           {"\xFFH", "Up arrow"},
        {"\xFFP", "Down arrow"},  {"\xFFK", "Left arrow"},
        {"\xFFM", "Right arrow"}, {"\r", "Enter"},
        {"\x1B", "Escape"},       {"\t", "Tab"}};
    auto it = named.find(key);
    if (it != named.end()) return it->second;
    return "\"" + jsonText(key) + "\"";
}

// session.loaded is replaced even when the load is refused. A refused load therefore blocks saves
// until a later load succeeds.
std::string loadCastleJson(EditSession& session) {
    session.loaded = readGameFile(gamePath(session));
    if (!session.loaded.refusal.empty()) return failureJson(session, session.loaded.refusal);
    session.lastError.clear();
    return modelJson(session.loaded).dump();
}

std::string saveCastleJson(EditSession& session, std::string_view text) {
    return saveCastleJsonTo(session, text, gamePath(session));
}

// The order is: refused load, size (checked before any parsing), parse, compose, lacking letter,
// write. A composition error is reported before a lacking letter. A file whose bytes equal the
// loaded ones is still written; "unchanged" only says so.
std::string saveCastleJsonTo(EditSession& session, std::string_view text, const std::string& path) {
    if (!session.loaded.refusal.empty())
        return failureJson(session, "game.txt was not opened, so nothing is saved over it: " +
                                        session.loaded.refusal);
    if (text.size() > largestModelJson)
        return failureJson(session, "the model is " + std::to_string(text.size()) +
                                        " bytes, more than any castle's (" +
                                        std::to_string(largestModelJson) +
                                        "): a text is far longer than the editor keeps (" +
                                        std::to_string(keptMessageBytes) + " bytes)");
    CastleModel model;
    LackingNote lacking;
    try {
        model = modelFromJson(Json::parse(text.begin(), text.end()), lacking);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return failureJson(session, std::string("the model cannot be read: ") + e.what());
    }
    ComposedFile composed = composeGameFile(session.loaded, model);
    if (!composed.error.empty()) return failureJson(session, composed.error);
    // Never a look-alike the author did not choose: the form offers them.
    if (!lacking.said.empty()) return failureJson(session, lacking.said);
    bool unchanged = session.loaded.model.present && composed.bytes == session.loaded.bytes;
    // errno is cleared so that a value left by earlier calls is not reported as the write's
    // reason.
    errno = 0;
    if (!replaceFile(path, composed.bytes))
        return failureJson(session, path + " cannot be written (" + std::strerror(errno) + ")");
    session.lastError.clear();
    return Json{{"ok", true},
                {"unchanged", unchanged},
                {"bytes", composed.bytes.size()},
                {"changedLines", linesArray(composed.changedLines)},
                {"removedLines", linesArray(composed.removedLines)}}
        .dump();
}

std::string descriptionJson(EditSession& session, int32_t row, int32_t column, int32_t facing) {
    // facing & 3 maps any facing to 0 to 3, so 5 names the same view as 1. Row and column are
    // passed on unchecked.
    std::string name = viewDescriptionName(column, row, facing & 3);
    ViewDescription description = readViewDescription(session.castleDir + "/" + name);
    session.lastError.clear();
    return Json{{"ok", true},
                {"name", name},
                {"present", description.status != DescriptionStatus::Absent},
                {"unreadable", description.status == DescriptionStatus::Unreadable},
                {"text", description.text},
                {"characters", description.characters},
                {"cut", description.cut},
                {"longest", longestHeardDescription}}
        .dump();
}

// The castle is loaded afresh from the folder on each call, so a save made just before is what
// gets checked. A load failure answers with help as well as error.
std::string checkCastleJson(EditSession& session) {
    if (!ensureScreen(session)) return failureJson(session, session.lastError);
    auto castle = std::make_unique<check::LoadedCastle>();
    check::LoadFailure loadFailure = check::loadCastle(session.castleDir, *castle, false);
    if (!loadFailure.reason.empty()) {
        session.lastError = loadFailure.reason;
        return Json{{"ok", false}, {"error", loadFailure.reason}, {"help", loadFailure.help}}
            .dump();
    }
    check::Findings findings = check::checkCastle(*castle);
    check::ReportStyle style;
    style.format = check::OutputFormat::Json;
    session.lastError.clear();
    return check::reportJson(findings, style);
}

const uint8_t* composeFrameRgba(EditSession& session, int32_t row, int32_t column, int32_t facing,
                                int32_t slot) {
    // The slot is checked before any screen or cache work. plainView is the smallest slot
    // accepted, and eventSlots - 1 the largest.
    if (slot < plainView || slot >= eventSlots) {
        session.lastError = "no event slot " + std::to_string(slot);
        return nullptr;
    }
    if (!ensureScreen(session)) return nullptr;
    if (!session.frames) session.frames = std::make_unique<FrameCastle>();
    FrameCastle& frames = *session.frames;
    // lastError is handed over so that a failed refresh leaves its own reason there.
    if (!refreshFrameCastle(frames, session.castleDir, session.lastError)) return nullptr;
    const check::LoadedCastle& castle = frames.castle;
    PlayerState player{column, row, facing};
    if (slot == plainView) {
        check::composeFrameAt(castle, player, "");
    } else {
        const GameEvent& e = castle.data.events.slots[slot];
        // The explanatory dark frame is shown only at the event's exact cell and facing; anywhere
        // else the event's key is pressed as usual.
        bool ownCell = e.column == column && e.row == row && e.facing == facing;
        if (ownCell && check::eventStandsNowhere(castle, slot)) {
            // The checker's preview says why the player never sees it.
            check::composeEventFrame(castle, frameFindings(frames, session.castleDir), slot);
        } else {
            check::composeFrameAt(castle, player, check::previewKey(castle.data.events, slot));
        }
    }
    // The answer points into session.frame, which the next frame call overwrites and may
    // reallocate.
    copyDrawingPage(session);
    session.lastError.clear();
    return session.frame.data();
}

}  // namespace drusk::edit
