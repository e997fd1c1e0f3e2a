// The web publisher's parts on data made here: the packer's order, its row
// differences, its gzip threshold and the manifest; the page, the app
// manifest and the worker; the zip read back by minizip's reader and the
// single file; and a whole publish from stand-in web assets.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>
#include <regex>

#include "publish/bundles.h"
#include "publish/castle_pack.h"
#include "publish/gzip_streams.h"
#include "publish/publish.h"
#include "formats/sha256.h"
#include "publish/web_folder.h"
#include "temp_dir.h"
#include "web_assets_writer.h"

namespace drusk::publish {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::readFile;
using testing::TempDir;

// A fixed seed makes mt19937 give the same bytes on every run; each byte is the low 8 bits of one
// output.
std::string randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    return bytes;
}

// An uncompressed BMP of the bit count with a smooth gradient, bottom-up
// or top-down: what the row differences are for.
std::string gradientBmp(int32_t width, int32_t height, uint16_t bitCount) {
    // The 14-byte file header plus the 40-byte info header make 54 bytes, and the pixel rows start
    // right after them.
    constexpr uint32_t headerBytes = 54;
    // Rows are padded to a multiple of four bytes. A width of 7 at 24 bits is 168 bits, and (168 +
    // 31) / 32 * 4 = 24 bytes, the stride the row test expects.
    uint32_t stride = (static_cast<uint32_t>(width) * bitCount + 31) / 32 * 4;
    // A negative height marks top-down rows, and the row count is its magnitude.
    uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    std::string bytes(headerBytes + stride * rows, '\0');
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // These are little-endian fields: file size at 2, pixel offset at 10, info header size at 14,
    // width at 18 and height at 22. A negative height is stored as its two's complement. The
    // planes count sits at 26 and the bit count at 28. The compression field at 30 stays zero,
    // which means uncompressed.
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, headerBytes);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = static_cast<char>(bitCount);
    // Every byte of each stride is filled, padding included, with a slowly changing pattern. An
    // 8-bit picture gets no palette, so its rows still start at byte 54.
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < stride; ++x) {
            bytes[headerBytes + y * stride + x] =
                static_cast<char>((x * 3 + y * 5 + (x * y) / 7) & 0xff);
        }
    }
    return bytes;
}

// ---- SHA-256, the worker's version.

TEST(PublishSha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // These are known digests for the empty string, "abc", a 56-byte message that fills two blocks
    // once padded, and a million 'a's.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        Sha256 whole = sha256Start();
        sha256Add(whole, c.input);
        EXPECT_EQ(hexDigits(sha256Finish(whole)), c.digest) << c.input.size() << " bytes";
        // In pieces of odd sizes, across the block boundaries.
        Sha256 pieces = sha256Start();
        // Pieces of 37 bytes do not divide the 64-byte block, so they straddle block boundaries.
        // The empty input adds no piece at all, which tests Finish on a fresh state.
        for (size_t at = 0; at < c.input.size(); at += 37) {
            sha256Add(pieces, std::string_view(c.input).substr(at, 37));
        }
        EXPECT_EQ(hexDigits(sha256Finish(pieces)), c.digest)
            << c.input.size() << " bytes, in pieces";
    }
}

// ---- The row differences.

TEST(PublishRows, FoundInUncompressedTrueColourPicturesOnly) {
    struct Case {
        const char* what;
        std::string bytes;
        bool found;
        uint64_t stride;
        uint32_t pixelBytes;
    };
    std::string runLength = gradientBmp(8, 4, 24);
    // A nonzero compression field marks the picture as run-length compressed.
    runLength[30] = 1;
    std::string shortFile = gradientBmp(8, 4, 24);
    shortFile.resize(shortFile.size() - 1);
    // A 7-wide 24-bit picture has a 24-byte stride and 3 pixel bytes, and an 8-wide 32-bit one has
    // 32 and 4. A single row, a palette, compression, a short file or random bytes are all not
    // found.
    const Case cases[] = {
        {"24-bit, bottom-up", gradientBmp(7, 5, 24), true, 24, 3},
        {"32-bit, top-down", gradientBmp(8, -4, 32), true, 32, 4},
        {"8-bit with a palette", gradientBmp(8, 4, 8), false, 0, 0},
        {"run-length compressed", runLength, false, 0, 0},
        {"one row", gradientBmp(8, 1, 24), false, 0, 0},
        {"cut short", shortFile, false, 0, 0},
        {"no BMP", randomBytes(200, 1), false, 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<PixelRows> rows = pixelRows(c.bytes);
        ASSERT_EQ(rows.has_value(), c.found) << c.what;
        if (!rows) continue;
        // Wherever rows are found, they span from byte 54 to the end of the file.
        EXPECT_EQ(rows->from, 54u) << c.what;
        EXPECT_EQ(rows->to, c.bytes.size()) << c.what;
        EXPECT_EQ(rows->stride, c.stride) << c.what;
        EXPECT_EQ(rows->pixelBytes, c.pixelBytes) << c.what;
    }
}

TEST(PublishRows, DifferencesAddBackToTheBytes) {
    const std::string original = randomBytes(3000, 2);
    const std::vector<std::vector<uint64_t>> choices = {{300}, {3}, {300, 3}, {1}};
    for (const std::vector<uint64_t>& distances : choices) {
        // Fields are from, to and distances. The rows run from byte 54 to 2954 of the 3000,
        // leaving 46 bytes after them.
        RowDeltas deltas{54, 2954, distances};
        std::string bytes = original;
        subtractDeltas(bytes, deltas);
        EXPECT_NE(bytes, original);
        // Bytes closer to from than the shortest distance have nothing that far back, so they stay
        // as they are. With {300, 3}, bytes 54 to 56 are unchanged; with {1}, only byte 54 is.
        uint64_t unchanged = 54 + *std::min_element(distances.begin(), distances.end());
        EXPECT_EQ(bytes.substr(0, unchanged), original.substr(0, unchanged));
        EXPECT_EQ(bytes.substr(2954), original.substr(2954)) << "nothing after the rows changes";
        // addDeltas must undo subtractDeltas exactly, with several distances as well as with one.
        addDeltas(bytes, deltas);
        EXPECT_EQ(bytes, original) << distances.size() << " distances, the first " << distances[0];
    }
}

// ---- Packing one file.

TEST(PublishPacking, GzipOnlyWhereItSavesThreePercent) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Random bytes do not compress; a share of zeros saves about that share.
    auto withZeros = [](double share) {
        std::string bytes = randomBytes(100000, 3);
        std::fill_n(bytes.begin(), static_cast<size_t>(share * bytes.size()), '\0');
        return bytes;
    };
    const Case cases[] = {
        {"random", randomBytes(50000, 4)},
        {"1 % zeros", withZeros(0.01)},
        {"2 % zeros", withZeros(0.02)},
        {"4 % zeros", withZeros(0.04)},
        {"10 % zeros", withZeros(0.10)},
        {"text", std::string(5000, 'x')},
        {"empty", ""},
    };
    int gzipped = 0;
    for (const Case& c : cases) {
        PackedFile packed;
        std::string why;
        ASSERT_TRUE(packFile("sfx/a.ogg", c.bytes, packed, why)) << c.what << ": " << why;
        size_t gzipSize = gzipBytes(c.bytes, GzipEffort::Best).size();
        // The expected choice comes from a best-effort gzip made here: gzip is used exactly when
        // it comes out under size * (1 - smallestSaving). At three percent, the 100000-byte cases
        // must gzip under 97000 bytes.
        bool saves = static_cast<double>(gzipSize) < c.bytes.size() * (1 - smallestSaving);
        EXPECT_EQ(packed.gzip, saves) << c.what << ": " << gzipSize << " of " << c.bytes.size();
        // The href puts castle/ in front of the name and adds .gz only when the body is gzipped.
        EXPECT_EQ(packed.href, packed.gzip ? "castle/sfx/a.ogg.gz" : "castle/sfx/a.ogg") << c.what;
        EXPECT_EQ(packed.size, c.bytes.size()) << c.what;
        // size is the original length, and bytes is the length of the body that is served.
        EXPECT_EQ(packed.bytes, packed.body.size()) << c.what;
        if (!packed.gzip) {
            EXPECT_EQ(packed.body, c.bytes) << c.what;
        }
        EXPECT_TRUE(unpacksTo(packed, c.bytes)) << c.what;
        gzipped += packed.gzip;
    }
    // At least two cases must be gzipped and at least two left plain, so the threshold really lies
    // between them.
    EXPECT_GT(gzipped, 1) << "the cases lie on both sides of the threshold";
    EXPECT_LT(gzipped, static_cast<int>(std::size(cases)) - 1);
}

TEST(PublishPacking, TrueColourRowsTravelAsDifferencesAndComeBack) {
    // The picture is 320 by 240 at 24 bits, a 960-byte stride of smooth gradient.
    std::string picture = gradientBmp(320, 240, 24);
    PackedFile packed;
    std::string why;
    ASSERT_TRUE(packFile("img/0_0_n.bmp", picture, packed, why)) << why;
    ASSERT_TRUE(packed.gzip);
    ASSERT_TRUE(packed.deltas.has_value());
    EXPECT_EQ(packed.deltas->from, 54u);
    EXPECT_EQ(packed.deltas->to, picture.size());
    // Gzipping the differenced rows must beat plain gzip of the same picture, or the differences
    // would not pay.
    EXPECT_LT(packed.bytes, gzipBytes(picture, GzipEffort::Best).size())
        << "the differences gzip smaller than the rows";
    // What the page does: unpack, then add the differences back.
    std::string back;
    // The gunzip limit is the picture's own size, and the differences are added after unpacking.
    ASSERT_TRUE(gunzipBytes(packed.body, picture.size(), back));
    addDeltas(back, *packed.deltas);
    EXPECT_EQ(back, picture);
    // A picture with a palette goes as plain gzip.
    PackedFile palette;
    // A palette picture has no true-colour rows, so it gets no deltas.
    ASSERT_TRUE(packFile("img/0_0_e.bmp", gradientBmp(320, 240, 8), palette, why)) << why;
    EXPECT_FALSE(palette.deltas.has_value());
}

TEST(PublishPacking, DamagedStreamsDoNotUnpack) {
    std::string bytes(10000, 'q');
    PackedFile packed;
    std::string why;
    ASSERT_TRUE(packFile("game.txt", bytes, packed, why)) << why;
    ASSERT_TRUE(packed.gzip);
    std::string back;
    // Each damaged case must fail: half a stream, a limit one byte short of the content, two
    // streams back to back, and a flipped byte in the middle of the body.
    EXPECT_FALSE(gunzipBytes(packed.body.substr(0, packed.body.size() / 2), bytes.size(), back));
    EXPECT_FALSE(gunzipBytes(packed.body, bytes.size() - 1, back)) << "more than it may hold";
    EXPECT_FALSE(gunzipBytes(packed.body + packed.body, 2 * bytes.size(), back))
        << "a second stream after the first";
    packed.body[packed.body.size() / 2] ^= 0x55;
    EXPECT_FALSE(unpacksTo(packed, bytes));
}

// ---- The order.

// game.txt's map: rows of six room numbers, then the start's column, row
// and facing.
std::string gameText(const std::vector<std::pair<int, int>>& rooms, int column, int row,
                     int facing) {
    // The map is eight rows of six columns, with 1 for a room and 0 otherwise; rooms are given as
    // (row, column) pairs. It is followed by the start line and a message line whose numbers must
    // not be read as map.
    std::string text;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 6; ++c) {
            bool room = std::find(rooms.begin(), rooms.end(), std::pair{r, c}) != rooms.end();
            text += room ? "1 " : "0 ";
        }
        text += "\n";
    }
    return text + std::to_string(column) + " " + std::to_string(row) + " " +
           std::to_string(facing) + "\nA message line with 12 numbers 34\n";
}

// Builds the .txt and .bmp names of row_column_facing for each facing letter, in the order given.
// Note that this takes row before column, while gameText takes column before row.
std::vector<std::string> viewsOf(int row, int column, const std::string& facings) {
    std::vector<std::string> names;
    for (char f : facings) {
        std::string base = "img/" + std::to_string(row) + "_" + std::to_string(column) + "_" + f;
        names.push_back(base + ".txt");
        names.push_back(base + ".bmp");
    }
    return names;
}

// Facing numbers index "nwse", so 2 is s and 3 is e. The start room lists its facing first and the
// rest in n, w, s, e order; every other room uses n, w, s, e. Rooms follow by walking distance:
// from (0,1), both (1,1) and (0,0) are one step away, and (2,1) is two steps.
TEST(PublishOrder, StartFacingFirstThenRoomsByWalkingDistance) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> rooms;
        int column, row, facing;
        std::vector<std::vector<std::string>> expected;
    };
    // A corridor (0,1)-(1,1)-(2,1) with (0,0) beside its end.
    const std::vector<std::pair<int, int>> corridor = {{0, 0}, {0, 1}, {1, 1}, {2, 1}};
    const Case cases[] = {
        {"start at the corridor's end, facing south",
         corridor,
         1,
         0,
         2,
         {viewsOf(0, 1, "snwe"), viewsOf(1, 1, "nwse"), viewsOf(0, 0, "nwse"),
          viewsOf(2, 1, "nwse")}},
        {"start at the other end, facing east",
         corridor,
         1,
         2,
         3,
         {viewsOf(2, 1, "enws"), viewsOf(1, 1, "nwse"), viewsOf(0, 1, "nwse"),
          viewsOf(0, 0, "nwse")}},
        {"a facing outside the four keeps the order",
         corridor,
         0,
         0,
         7,
         {viewsOf(0, 0, "nwse"), viewsOf(0, 1, "nwse"), viewsOf(1, 1, "nwse"),
          viewsOf(2, 1, "nwse")}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        for (const auto& room : c.expected)
            expected.insert(expected.end(), room.begin(), room.end());
        EXPECT_EQ(viewOrder(gameText(c.rooms, c.column, c.row, c.facing)), expected) << c.what;
    }
    // Text that is not a map gives no views.
    EXPECT_TRUE(viewOrder("1 2 3 not a map").empty());
}

TEST(PublishOrder, GameFileTitleGameOverAndSoundsBeforeTheViews) {
    // The start is room (0,1) facing 1, which is w. So its w view comes first, then its n view.
    // Its s and e views are absent from the names and are skipped, then room (0,0) gives n and
    // then e.
    std::string text = gameText({{0, 0}, {0, 1}}, 1, 0, 1);
    std::vector<std::string> names = {"game.txt",       "img/0_0_e.bmp",    "img/0_0_n.bmp",
                                      "img/0_1_n.bmp",  "img/0_1_n.txt",    "img/0_1_w.bmp",
                                      "img/extra.bmp",  "img/gameover.bmp", "img/titlecard.bmp",
                                      "sfx/a/deep.ogg", "sfx/music.mo3",    "sfx/step.ogg"};
    size_t firstCount = 0;
    std::vector<std::string> ordered = fetchOrder(names, text, firstCount);
    const std::vector<std::string> expected = {
        "game.txt",      "img/titlecard.bmp", "img/gameover.bmp", "sfx/a/deep.ogg",
        "sfx/music.mo3", "sfx/step.ogg",      "img/0_1_w.bmp",    "img/0_1_n.txt",
        "img/0_1_n.bmp", "img/0_0_n.bmp",     "img/0_0_e.bmp",    "img/extra.bmp"};
    EXPECT_EQ(ordered, expected);
    // The six names ahead of the views are the game file, the title card, the game-over picture
    // and the three sounds in name order. extra.bmp, which is no view, goes last.
    EXPECT_EQ(firstCount, 6u);
}

TEST(PublishOrder, CastleFilesLeaveOutHiddenFilesAndLinks) {
    TempDir castle;
    // Only game.txt at the top, and the trees under img and sfx, are kept, sorted. Hidden files,
    // hidden folders, the symbolic link, other folders and other top-level files are left out;
    // subfolders of img stay.
    for (const char* name :
         {"game.txt", "img/b.bmp", "img/a.bmp", "img/.hidden.bmp", "img/.cache/x.bmp",
          "img/sub/c.bmp", "sfx/s.ogg", "other/o.txt", "notes.txt"}) {
        castle.write(name, "x");
    }
    ASSERT_EQ(symlink("../notes.txt", (castle.path() + "/img/link.bmp").c_str()), 0);
    std::vector<std::string> names;
    std::string why;
    ASSERT_TRUE(castleFileNames(castle.path(), names, why)) << why;
    EXPECT_EQ(names, (std::vector<std::string>{"game.txt", "img/a.bmp", "img/b.bmp",
                                               "img/sub/c.bmp", "sfx/s.ogg"}));
}

TEST(PublishOrder, NamesThatAreNotUtf8AreNamedAndRefused) {
    TempDir castle;
    castle.write("game.txt", "x");
    castle.write("img/caf\xc3\xa9.bmp", "x");
    std::vector<std::string> names;
    std::string why;
    ASSERT_TRUE(castleFileNames(castle.path(), names, why)) << why;
    EXPECT_EQ(names, (std::vector<std::string>{"game.txt", "img/caf\xc3\xa9.bmp"}));
    // \xe9 alone and \xff are not valid UTF-8. The message shows each such byte as \xHH in upper
    // case while keeping the valid é as it is.
    castle.write("img/caf\xe9 \xc3\xa9\xff.bmp", "x");
    EXPECT_FALSE(castleFileNames(castle.path(), names, why));
    EXPECT_EQ(
        why,
        "img/caf\\xE9 \xc3\xa9\\xFF.bmp has a name that is not UTF-8, which a web page cannot "
        "ask for: rename it");
}

// ---- The manifest.

TEST(PublishManifest, NamesEveryFileAsThePageReadsIt) {
    // Fields in order are name, href, size, bytes, gzip, deltas, first and a trailing string.
    PackedFile game{"game.txt", "castle/game.txt.gz", 1844, 928, true, std::nullopt, true, ""};
    PackedFile view{"img/0_2_e.bmp",
                    "castle/img/0_2_e.bmp.gz",
                    921654,
                    217595,
                    true,
                    RowDeltas{54, 921654, {1920, 3}},
                    false,
                    ""};
    PackedFile sound{"sfx/é.ogg", "castle/sfx/é.ogg", 100, 100, false, std::nullopt, true, ""};
    // The JSON keeps the files in the order given, not sorted, and writes é unescaped. deltas
    // appears only when present, and first ends each entry. Program entries carry only href and
    // bytes.
    std::string json =
        manifestJson({game, sound, view}, {{"drusk.wasm.gz", 1000}, {"drusk.js.gz", 50}});
    EXPECT_EQ(json,
              "{\"files\":["
              "{\"name\":\"game.txt\",\"href\":\"castle/game.txt.gz\",\"size\":1844,\"bytes\":928,"
              "\"gzip\":true,\"first\":true},"
              "{\"name\":\"sfx/é.ogg\",\"href\":\"castle/sfx/é.ogg\",\"size\":100,\"bytes\":100,"
              "\"gzip\":false,\"first\":true},"
              "{\"name\":\"img/0_2_e.bmp\",\"href\":\"castle/img/0_2_e.bmp.gz\",\"size\":921654,"
              "\"bytes\":217595,\"gzip\":true,\"deltas\":{\"from\":54,\"to\":921654,"
              "\"distances\":[1920,3]},\"first\":false}],"
              "\"program\":[{\"href\":\"drusk.wasm.gz\",\"bytes\":1000},"
              "{\"href\":\"drusk.js.gz\",\"bytes\":50}]}");
}

// ---- The page, the app and the worker.

TEST(PublishPage, TitleEscapedEverywhereItStands) {
    // Ampersand, apostrophe, angle brackets and double quotes are each escaped, the apostrophe as
    // &#x27;.
    EXPECT_EQ(htmlEscaped("Tom & Jerry's <\"castle\">"),
              "Tom &amp; Jerry&#x27;s &lt;&quot;castle&quot;&gt;");
    // Every @TITLE@ mark is replaced with the escaped title, not just the first.
    EXPECT_EQ(pageFromTemplate("<title>@TITLE@</title><h1>@TITLE@</h1>", "A<B"),
              "<title>A&lt;B</title><h1>A&lt;B</h1>");
}

TEST(PublishPage, WorkerListsItsFilesInAsciiJson) {
    EXPECT_EQ(asciiJsonString("castle/img/é\"\\\n😀"),
              "\"castle/img/\\u00e9\\\"\\\\\\n\\ud83d\\ude00\"");
    std::string worker;
    std::string why;
    // The quoted "@FILES@", quotes included, is replaced by a whole JSON array, and @VERSION@ by
    // the version. A template without the marks fails.
    ASSERT_TRUE(workerFromTemplate("const version = \"@VERSION@\";\nconst files = \"@FILES@\";\n",
                                   "0123abcd", {"a.html", "castle/b.gz"}, worker, why));
    EXPECT_EQ(worker,
              "const version = \"0123abcd\";\nconst files = [\"a.html\", \"castle/b.gz\"];\n");
    EXPECT_FALSE(workerFromTemplate("no marks", "v", {}, worker, why));
}

TEST(PublishPage, AppManifestNamesTheCastleAndItsIcons) {
    Json manifest = Json::parse(appManifest("Vezoza Drusk"));
    EXPECT_EQ(manifest["name"], "Vezoza Drusk");
    EXPECT_EQ(manifest["short_name"], "Vezoza Drusk");
    EXPECT_EQ(manifest["start_url"], "index.html");
    EXPECT_EQ(manifest["scope"], "./");
    EXPECT_EQ(manifest["display"], "fullscreen");
    EXPECT_FALSE(manifest.contains("orientation"));
    // There are four icons, and the fourth is the 512-pixel maskable one.
    ASSERT_EQ(manifest["icons"].size(), 4u);
    EXPECT_EQ(manifest["icons"][3], Json({{"src", "icon-maskable-512.png"},
                                          {"sizes", "512x512"},
                                          {"type", "image/png"},
                                          {"purpose", "maskable"}}));
    // The text opens with name first and a one-space indent.
    EXPECT_EQ(appManifest("x").substr(0, 13), "{\n \"name\": \"x");
}

// ---- The zip and the single file.

TEST(PublishBundles, Base64OfEveryTailLength) {
    // These cover every tail length: one leftover byte gets "==", two get "=". \xff\xfe checks
    // that high bytes are treated as unsigned.
    const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xff\xfe", "//4="}};
    for (auto [bytes, text] : cases)
        EXPECT_EQ(base64(bytes), text) << bytes;
}

struct ZipEntry {
    std::string name;
    std::string bytes;
    int method = -1;
    uLong dosDate = 0;
};

// Lists every entry of the zip with its bytes, method and DOS date, and gives an empty list when
// the file cannot be opened. Each entry is read in one call into a buffer of its uncompressed
// size.
std::vector<ZipEntry> readZip(const std::string& path) {
    std::vector<ZipEntry> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[1024];
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        ZipEntry entry{name, std::string(info.uncompressed_size, '\0'),
                       static_cast<int>(info.compression_method), info.dosDate};
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size()));
        unzCloseCurrentFile(zip);
        entries.push_back(std::move(entry));
    }
    unzClose(zip);
    return entries;
}

TEST(PublishBundles, ZipHoldsTheFolderStoredWithAFixedDate) {
    TempDir folder;
    folder.write("index.html", "<html>");
    folder.write("castle/img/a.bmp.gz", randomBytes(70000, 5));
    folder.write("castle/manifest.json", "{}");
    folder.write("drusk.wasm.gz", randomBytes(1000, 6));
    std::string zipPath = folder.path() + "-out/game.zip";
    std::string why;
    ASSERT_TRUE(writeZip(folder.path(), zipPath, why)) << why;
    std::vector<ZipEntry> entries = readZip(zipPath);
    std::vector<std::string> names;
    for (const ZipEntry& entry : entries) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.bytes, readFile(folder.path() + "/" + entry.name)) << entry.name;
        // Method 0 means stored, without compression.
        EXPECT_EQ(entry.method, 0) << entry.name << " is stored";
        // minizip's dosDate holds the date in its top 16 bits: years since 1980 from bit 25, the
        // month from bit 21, the day from bit 16. The time below is zero, so this is 1 January
        // 1980 at midnight.
        EXPECT_EQ(entry.dosDate, (0u << 25 | 1u << 21 | 1u << 16))
            << entry.name << ": 1 January 1980";
    }
    // A folder's own files come before those of its subfolders, each in name order.
    EXPECT_EQ(names, (std::vector<std::string>{"drusk.wasm.gz", "index.html",
                                               "castle/manifest.json", "castle/img/a.bmp.gz"}));
    // No leftover .part file may remain next to the zip.
    EXPECT_FALSE(fs::exists(zipPath + ".part"));
    // The same folder gives the same zip.
    std::string first = readFile(zipPath);
    ASSERT_TRUE(writeZip(folder.path(), zipPath, why)) << why;
    EXPECT_EQ(readFile(zipPath), first);
    // The output folder sits beside the TempDir, not inside it, so it is removed here.
    fs::remove_all(folder.path() + "-out");
}

TEST(PublishBundles, SingleFileCarriesTheFetchedFilesAndNoAppLinks) {
    std::string page;
    std::string why;
    // The icon bytes "PNG" become the data URL "UE5H". The fetched files go into
    // window.druskBundle as base64 keyed by name, in the order given, just ahead of the template's
    // script.
    ASSERT_TRUE(singleFilePage(testing::standInPageTemplate,
                               {{"castle/game.txt.gz", "ab"}, {"drusk.js.gz", "c"}}, "PNG", page,
                               why))
        << why;
    EXPECT_EQ(page.find("app.webmanifest"), std::string::npos);
    EXPECT_EQ(page.find("apple-touch-icon"), std::string::npos);
    EXPECT_NE(
        page.find("<link rel=\"icon\" type=\"image/png\" href=\"data:image/png;base64,UE5H\">"),
        std::string::npos);
    const std::string bundle =
        "<script>window.druskBundle = {\"castle/game.txt.gz\":\"YWI=\",\"drusk.js.gz\":\"Yw==\"};"
        "</script>\n<script>\n\"use strict\";";
    EXPECT_NE(page.find(bundle), std::string::npos) << page;
    // A template without a script is refused.
    EXPECT_FALSE(singleFilePage("<html>no script</html>", {}, "", page, why));
}

// ---- A whole publish.

struct Published {
    StatusCode status;
    std::string why;
};

Published publish(const std::string& castle, const std::string& out, const std::string& web,
                  const std::string& zip = "", const std::string& single = "") {
    // The title holds angle brackets so that the page's escaping is tested.
    PublishRequest request{castle, out, "Test <Castle>", zip, single, web, 2};
    PublishReport report;
    Published result;
    result.status = publishCastle(request, report, result.why);
    return result;
}

std::string workerVersion(const std::string& out) {
    std::smatch match;
    std::string worker = readFile(out + "/worker.js");
    std::regex_search(worker, match, std::regex("const version = \"([0-9a-f]+)\""));
    // Gives the hex digits of the worker's version, or "" when the worker has none.
    return match.size() > 1 ? match[1].str() : "";
}

TEST(PublishCastle, WritesTheFolderTheZipAndTheSingleFile) {
    TempDir scratch;
    std::string web = testing::writeWebAssets(scratch.path() + "/web");
    std::string castle = scratch.path() + "/castle";
    // This makes a one-room castle with four 24-bit views, an 8-bit title card and a random sound.
    scratch.write("castle/game.txt", gameText({{0, 0}}, 0, 0, 0));
    for (char f : std::string("nwse")) {
        scratch.write(std::string("castle/img/0_0_") + f + ".bmp", gradientBmp(64, 48, 24));
    }
    scratch.write("castle/img/titlecard.bmp", gradientBmp(64, 48, 8));
    scratch.write("castle/sfx/s.ogg", randomBytes(3000, 7));
    std::string out = scratch.path() + "/out";
    // Left by an earlier publish, and not to be served.
    scratch.write("out/castle/img/gone.bmp.gz", "old");
    scratch.write("out/drusk.data", "old");
    Published done =
        publish(castle, out, web, scratch.path() + "/game.zip", scratch.path() + "/game.html");
    ASSERT_EQ(done.status, Ok) << done.why;

    for (const char* file :
         {"index.html", "favicon.png", "app.webmanifest", "worker.js", "drusk.wasm.gz",
          "drusk.js.gz", "icon-192.png", "icon-maskable-512.png", "apple-touch-icon.png",
          "castle/manifest.json", "castle/game.txt.gz", "castle/img/0_0_n.bmp.gz",
          "castle/sfx/s.ogg"}) {
        EXPECT_TRUE(fs::is_regular_file(out + "/" + file)) << file;
    }
    EXPECT_FALSE(fs::exists(out + "/castle/img/gone.bmp.gz"));
    EXPECT_FALSE(fs::exists(out + "/drusk.data"));
    EXPECT_EQ(readFile(out + "/drusk.wasm.gz"), readFile(web + "/game/drusk.wasm.gz"));
    EXPECT_NE(readFile(out + "/index.html").find("<title>Test &lt;Castle&gt;</title>"),
              std::string::npos);

    // Every file of the manifest unpacks to the castle's own bytes.
    Json manifest = Json::parse(readFile(out + "/castle/manifest.json"));
    // The seven files are game.txt, four views, the title card and the sound.
    ASSERT_EQ(manifest["files"].size(), 7u);
    EXPECT_EQ(manifest["program"][0]["href"], "drusk.wasm.gz");
    // Each file is unpacked as the page would: the body must match bytes, is gunzipped to size
    // when gzip is set, and has its deltas added back when listed.
    for (const Json& file : manifest["files"]) {
        std::string body = readFile(out + "/" + file["href"].get<std::string>());
        EXPECT_EQ(body.size(), file["bytes"].get<uint64_t>());
        std::string bytes = body;
        if (file["gzip"]) {
            ASSERT_TRUE(gunzipBytes(body, file["size"].get<size_t>(), bytes));
        }
        if (file.contains("deltas")) {
            addDeltas(bytes, {file["deltas"]["from"], file["deltas"]["to"],
                              file["deltas"]["distances"].get<std::vector<uint64_t>>()});
        }
        EXPECT_EQ(bytes, readFile(castle + "/" + file["name"].get<std::string>())) << file["name"];
    }

    // The worker keeps every file of the folder but itself.
    std::string worker = readFile(out + "/worker.js");
    for (const char* kept : {"\"index.html\"", "\"castle/manifest.json\"", "\"castle/sfx/s.ogg\"",
                             "\"drusk.js.gz\"", "\"icon-maskable-192.png\""}) {
        EXPECT_NE(worker.find(kept), std::string::npos) << kept;
    }
    // The version is 20 hex digits long.
    EXPECT_EQ(workerVersion(out).size(), 20u);

    // The zip holds the folder; the single file the fetched files.
    std::vector<ZipEntry> entries = readZip(scratch.path() + "/game.zip");
    // The zip holds 19 entries.
    EXPECT_EQ(entries.size(), 19u);
    std::string single = readFile(scratch.path() + "/game.html");
    EXPECT_NE(single.find("\"castle/img/0_0_w.bmp.gz\":\""), std::string::npos);
    EXPECT_NE(single.find("\"drusk.wasm.gz\":\""), std::string::npos);
    // The single file leaves the worker out.
    EXPECT_EQ(single.find("\"worker.js\""), std::string::npos);
}

TEST(PublishCastle, SameFilesSameWorkerAChangedFileANewOne) {
    TempDir scratch;
    std::string web = testing::writeWebAssets(scratch.path() + "/web");
    std::string castle = scratch.path() + "/castle";
    scratch.write("castle/game.txt", gameText({{0, 0}}, 0, 0, 0));
    scratch.write("castle/img/0_0_n.bmp", gradientBmp(64, 48, 24));
    std::string out = scratch.path() + "/out";
    ASSERT_EQ(publish(castle, out, web).status, Ok);
    std::string version = workerVersion(out);
    std::string worker = readFile(out + "/worker.js");
    ASSERT_EQ(publish(castle, out, web).status, Ok);
    // Publishing an unchanged castle again must write the same worker byte for byte.
    EXPECT_EQ(readFile(out + "/worker.js"), worker) << "nothing changed";
    // Two fewer rows change the picture, so the worker gets a new version.
    scratch.write("castle/img/0_0_n.bmp", gradientBmp(64, 46, 24));
    ASSERT_EQ(publish(castle, out, web).status, Ok);
    EXPECT_NE(workerVersion(out), version);
}

TEST(PublishCastle, RefusesWhatCannotBePublishedInOneLine) {
    TempDir scratch;
    std::string web = testing::writeWebAssets(scratch.path() + "/web");
    std::string castle = scratch.path() + "/castle";
    scratch.write("castle/game.txt", "x");
    std::string out = scratch.path() + "/out";
    Published noCastle = publish(scratch.path() + "/none", out, web);
    EXPECT_EQ(noCastle.status, CannotOpen);
    EXPECT_EQ(noCastle.why, "no castle folder " + scratch.path() + "/none");
    // Written over the castle, or around it, a publish would clear its files.
    scratch.write("nested/castle/game.txt", "x");
    // These are the same folder, the same folder with a trailing slash, and a folder that holds
    // the castle. Each is refused before anything is cleared, as the checks after the loop show.
    const std::pair<std::string, std::string> overlaps[] = {
        {castle, castle},
        {castle, castle + "/"},
        {scratch.path() + "/nested/castle", scratch.path() + "/nested"}};
    for (const auto& [from, to] : overlaps) {
        Published over = publish(from, to, web);
        EXPECT_EQ(over.status, NotAllowed) << from << " into " << to;
        EXPECT_NE(over.why.find("publish it to a folder of its own"), std::string::npos)
            << over.why;
    }
    EXPECT_TRUE(fs::exists(castle + "/game.txt"));
    EXPECT_TRUE(fs::exists(scratch.path() + "/nested/castle/game.txt"));
    // A folder without the web assets is refused as CannotOpen.
    Published noAssets = publish(castle, out, scratch.path() + "/castle");
    EXPECT_EQ(noAssets.status, CannotOpen);
    EXPECT_NE(noAssets.why.find("no web assets in"), std::string::npos) << noAssets.why;
    // Sparse: the disk holds none of it.
    scratch.write("castle/img/big.bmp", "");
    // Resizing makes a sparse file of 2^31 + 1 bytes, two past the largest size packing takes,
    // without using disk space.
    fs::resize_file(castle + "/img/big.bmp", (uint64_t{1} << 31) + 1);
    Published tooLarge = publish(castle, out, web);
    EXPECT_EQ(tooLarge.status, BadFile);
    EXPECT_EQ(tooLarge.why,
              "img/big.bmp is 2147483649 bytes, too large to pack (at most 2147483647; hosts take "
              "25 MiB)");
    // Shrinking it back to zero lets the next case fail on the sound alone.
    fs::resize_file(castle + "/img/big.bmp", 0);
    // Random bytes over the hosts' limit do not pack smaller.
    scratch.write("castle/sfx/huge.ogg", randomBytes(largestHostedFile + 1, 8));
    Published overLimit = publish(castle, out, web);
    EXPECT_EQ(overLimit.status, BadFile);
    EXPECT_EQ(overLimit.why,
              "sfx/huge.ogg is 26214401 bytes even packed, over the 25 MiB hosts take");
}

}  // namespace
}  // namespace drusk::publish
