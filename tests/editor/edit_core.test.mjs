// The castle editor's core as the page loads it: the WebAssembly module
// built by editor/build-core.sh, run in node with the sample castle in
// its file system, each export called as the page calls it. What it says
// must be what the desktop's own programs say: the checker's JSON as
// drusk-check prints it, the frame as web_test_helper composes it.
//
// Needs the native build (DRUSK_BUILD_DIR, default build/) with the sample
// castle, drusk-check and web_test_helper; builds the module itself.
import { before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const build = path.resolve(process.env.DRUSK_BUILD_DIR ?? path.join(repo, "build"));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "drusk-edit-core-"));
const castle = path.join(scratch, "castle");

let core;
// Where editor/build-core.sh put the module.
let builtFolder;
const text = (pointer) => core.UTF8ToString(pointer);
const call = (name, types = [], args = []) => JSON.parse(text(core.ccall(name, "number", types, args)));

// The module is built for the page and for node; this compiler's node form
// of an ES module still looks for the CommonJS names, and its wasm fetch
// does not read files, so both are handed to it.
async function loadCore(folder) {
  globalThis.require = createRequire(import.meta.url);
  globalThis.__dirname = folder;
  const { default: create } = await import(pathToFileURL(path.join(folder, "drusk-edit-core.mjs")));
  return create({ wasmBinary: fs.readFileSync(path.join(folder, "drusk-edit-core.wasm")) });
}

function copyInto(from, to) {
  core.FS.mkdir(to);
  for (const name of fs.readdirSync(from)) {
    const source = path.join(from, name);
    if (name.startsWith(".")) continue;
    if (fs.statSync(source).isDirectory()) copyInto(source, `${to}/${name}`);
    else core.FS.writeFile(`${to}/${name}`, fs.readFileSync(source));
  }
}

before(async () => {
  const folder = execFileSync(path.join(repo, "editor/build-core.sh"), {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "inherit"],
  }).trim();
  builtFolder = folder;
  core = await loadCore(folder);
  for (const name of ["game.txt", "img", "sfx"]) fs.cpSync(path.join(build, name), path.join(castle, name), { recursive: true });
  copyInto(castle, "/castle");
});

test("edit_load and edit_save: an unedited save keeps the bytes, an edit changes its line", () => {
  const original = fs.readFileSync(path.join(castle, "game.txt"));
  const model = call("edit_load");
  assert.equal(model.present, true);
  assert.ok(model.events.length > 0);
  const unchanged = call("edit_save", ["string"], [JSON.stringify(model)]);
  assert.deepEqual([unchanged.ok, unchanged.unchanged], [true, true]);
  assert.deepEqual(Buffer.from(core.FS.readFile("/castle/game.txt")), original);

  const edited = model.events[0];
  edited.text = "Edited in the page";
  const saved = call("edit_save", ["string"], [JSON.stringify(model)]);
  assert.equal(saved.ok, true);
  assert.deepEqual(saved.changedLines, [edited.lines[1]]);
  assert.deepEqual(saved.removedLines, [edited.lines[1]]);
  assert.equal(call("edit_load").events[0].text, "Edited in the page");

  // The castle as it stands, started elsewhere, for the game's own module.
  model.start = { column: edited.column, row: edited.row, facing: edited.facing };
  core.FS.mkdir("/play");
  assert.equal(call("edit_save_to", ["string", "string"], [JSON.stringify(model), "/play/game.txt"]).ok, true);
  const play = new TextDecoder("latin1").decode(core.FS.readFile("/play/game.txt"));
  assert.match(play, new RegExp(`\\n${edited.column},${edited.row},${edited.facing}\\r?\\n`));
  assert.equal(call("edit_load").events[0].text, "Edited in the page");
  core.FS.writeFile("/castle/game.txt", original);
  call("edit_load");
});

test("edit_check says what drusk-check --format=json prints", () => {
  // Findings of every kind: an event in no room with a capital key, a
  // missing view.
  const gameText = fs.readFileSync(path.join(castle, "game.txt"), "latin1") + "' lost\r\n7,5,n,K,-,Nowhere\r\n";
  fs.writeFileSync(path.join(castle, "game.txt"), gameText, "latin1");
  core.FS.writeFile("/castle/game.txt", Buffer.from(gameText, "latin1"));
  const view = fs.readdirSync(path.join(castle, "img")).find((name) => /^\d_\d_[nwse]\.bmp$/.test(name));
  fs.renameSync(path.join(castle, "img", view), path.join(scratch, view));
  core.FS.rename(`/castle/img/${view}`, `/${view}`);
  let printed;
  try {
    printed = execFileSync(path.join(build, "drusk-check"), ["--format=json"], { cwd: castle, encoding: "utf8" });
  } catch (error) {
    printed = error.stdout; // findings with errors end with status 1
  }
  // The messages the game would print name the castle where it lies: on
  // this disk, or /castle in the page.
  assert.equal(text(core.ccall("edit_check", "number", [], [])), printed.replaceAll(castle, "/castle"));
  const findings = JSON.parse(printed);
  assert.ok(findings.errors >= 2, printed);

  fs.renameSync(path.join(scratch, view), path.join(castle, "img", view));
  core.FS.rename(`/${view}`, `/castle/img/${view}`);
  fs.copyFileSync(path.join(build, "game.txt"), path.join(castle, "game.txt"));
  core.FS.writeFile("/castle/game.txt", fs.readFileSync(path.join(castle, "game.txt")));
});

test("edit_frame is the frame the desktop program shows", () => {
  const model = call("edit_load");
  const helper = path.join(castle, "web_test_helper");
  fs.copyFileSync(path.join(build, "tests/web/web_test_helper"), helper);
  fs.chmodSync(helper, 0o755);
  const out = path.join(scratch, "frames");
  // The title's key, then the start with no key pressed.
  execFileSync(helper, ["frames", out, " "], { cwd: castle, stdio: "ignore" });
  const { row, column, facing } = model.start;
  const pointer = core.ccall("edit_frame", "number", ["number", "number", "number", "number"], [row, column, facing, -1]);
  assert.notEqual(pointer, 0, text(core.ccall("edit_last_error", "number", [], [])));
  const frame = Buffer.from(core.HEAPU8.subarray(pointer, pointer + 640 * 480 * 4));
  assert.ok(frame.equals(fs.readFileSync(path.join(out, "1.rgba"))));

  // A fatal event's frame waits for the key that leaves the game-over
  // picture, which the core has given already: no wait on the page.
  const fatal = model.events.findIndex((event) => event.fatal);
  assert.ok(fatal >= 0);
  const { row: r, column: c, facing: f } = model.events[fatal];
  assert.notEqual(core.ccall("edit_frame", "number", ["number", "number", "number", "number"], [r, c, f, fatal]), 0);
});

test("edit_convert_picture writes a view the game reads, or says why not", () => {
  const done = call("edit_convert_picture", ["string", "string", "number"], ["/castle/img/titlecard.bmp", "/castle/img/0_0_n.bmp", 8]);
  assert.equal(done.ok, true, JSON.stringify(done));
  assert.equal(done.bits, 8);
  const header = core.FS.readFile("/castle/img/0_0_n.bmp");
  assert.equal(String.fromCharCode(header[0], header[1]), "BM");
  assert.equal(header[28] | (header[29] << 8), 8); // bits per pixel

  const refused = call("edit_convert_picture", ["string", "string", "number"], ["/castle/game.txt", "/castle/img/x.bmp", 24]);
  assert.equal(refused.ok, false);
  assert.match(refused.reason, /not a PNG, JPEG or BMP/);
  assert.equal(text(core.ccall("edit_last_error", "number", [], [])), refused.reason);
  assert.throws(() => core.FS.stat("/castle/img/x.bmp"));
});

// ---- The core as the page opens it (editor/page/core.js), held to what it
// answers when refused, when out of memory and when given files far past
// any castle: every failure an answer, and the core as good as new after.

async function openPageCore(folder = builtFolder) {
  const { openCore } = await import(pathToFileURL(path.join(repo, "editor/page/core.js")));
  return openCore(`${folder}/`, { wasmBinary: fs.readFileSync(path.join(folder, "drusk-edit-core.wasm")) });
}

// A 122-byte castle: the map, the start and one event.
const smallCastle = Buffer.from(
  "1,1,0,0,0,0\r\n0,1,0,0,0,0\r\n" + "0,0,0,0,0,0\r\n".repeat(6) + "0,0,3\r\n'\r\n0,1,e,_,-,Hello\r\n",
  "latin1");
const mib = 1 << 20;
// Far above what the core needs for the small castle and its files, far
// below what the failures used to leave behind.
const heldAfterFailures = 256 * mib;
// A 15 MB game.txt: the core keeps its bytes and its line starts while a
// copy is written and read back.
const heldForAMillionRecords = 128 * mib;

function assertSmallCastleRoundTrips(page) {
  page.writeFile("game.txt", smallCastle);
  const model = page.load();
  assert.equal(model.ok, true, JSON.stringify(model).slice(0, 300));
  assert.equal(model.events[0].text, "Hello");
  const saved = page.save(model);
  assert.deepEqual([saved.ok, saved.unchanged], [true, true], JSON.stringify(saved));
  assert.deepEqual(Buffer.from(page.readFile("game.txt")), smallCastle);
}

// The native suite's refused models, each answered with its reason.
const refusedModels = [
  ["key with a comma and a quote", (m) => { m.events[0].key = "a,\"b"; }, /double quote/],
  ["key beginning with a quote", (m) => { m.events[0].key = "\"k"; }, /double quote/],
  ["non-fatal key ending in %", (m) => { m.events[0].key = "k%"; }, /fatal/],
  ["facing out of range", (m) => { m.events[0].facing = 7; }, /facing/],
  ["line end in a message", (m) => { m.events[0].text = "two\nlines"; }, /\^/],
  ["more than 51 events", (m) => { for (let i = 0; i < 51; ++i) m.events.push(m.events[0]); }, /at most 51/],
  ["not a model", (m) => { for (const key of Object.keys(m)) delete m[key]; m.map = 3; }, /cannot be read/],
  ["map value past 32 bits", (m) => { m.map[0][0] = 4294967296; }, /range/],
  ["row as text", (m) => { m.events[0].row = "1"; }, /whole number/],
  // A message of 1,310,000 characters, 230,000 control bytes (drawn as
  // code page 437's faces) and a 64 MB line: each once overflowed the
  // stack the strings were passed on.
  ["1,310,000 characters of text", (m) => { m.events[0].text = "x".repeat(1_310_000); }, /longer than the editor keeps/],
  ["230,000 control bytes", (m) => { m.events[0].text = "\u263A".repeat(230_000); }, /longer than the editor keeps/],
  ["a 64 MB message line", (m) => { m.events[0].text = "y".repeat(64 * mib); }, /longer than the editor keeps/],
];

test("typed letters: code page 437's saved as its bytes, one it lacks named with the nearest it has", async () => {
  const page = await openPageCore();
  page.writeFile("game.txt", smallCastle);
  const model = page.load();
  model.events[0].text = "Café über £5";
  assert.deepEqual(page.lackingLetters(model.events[0].text), []);
  assert.equal(page.save(model).ok, true);
  assert.equal(Buffer.from(page.readFile("game.txt")).toString("latin1").split("\r\n")[10], "0,1,e,_,-,Caf\x82 \x81ber \x9C5");
  // As the game draws them: another version of the file, shown to people.
  assert.match(page.drawnText(page.readFile("game.txt")), /0,1,e,_,-,Café über £5\r\n$/);

  model.events[0].text = "Gőz — 5 €";
  assert.deepEqual(page.lackingLetters(model.events[0].text), [
    { character: "ő", code: "U+0151", at: 1, count: 1, nearest: ["ö", "o"] },
    { character: "—", code: "U+2014", at: 4, count: 1, nearest: ["-"] },
    { character: "€", code: "U+20AC", at: 8, count: 1, nearest: ["E", "EUR"] },
  ]);
  const before = Buffer.from(page.readFile("game.txt"));
  const refused = page.save(model);
  assert.equal(refused.ok, false);
  assert.match(refused.error, /event 0: the text holds "ő" \(U\+0151\), which the game cannot draw.*"ö" comes closest/);
  assert.deepEqual(Buffer.from(page.readFile("game.txt")), before);
});

test("every refused model is answered with its reason, and the core stays whole", async () => {
  const page = await openPageCore();
  for (const [name, edit, reason] of refusedModels) {
    page.writeFile("game.txt", smallCastle);
    const model = page.load();
    edit(model);
    const answer = page.save(model);
    assert.equal(answer.ok, false, name);
    assert.match(answer.error, reason, name);
    assert.equal(page.lastError(), answer.error, name);
    assert.deepEqual(Buffer.from(page.readFile("game.txt")), smallCastle, name);
  }
  assertSmallCastleRoundTrips(page);
  console.log(`after the refused models: ${page.module.HEAPU8.length / mib} MiB of core memory`);
});

test("after 10,000 refused models and running out of memory, a load and save are byte-exact", async () => {
  const page = await openPageCore();
  page.writeFile("game.txt", smallCastle);
  const model = page.load();
  for (let i = 0; i < 10_000; ++i) {
    const [name, edit] = refusedModels[i % 9];
    const refused = structuredClone(model);
    edit(refused);
    const answer = page.save(refused);
    if (answer.ok !== false) assert.fail(`${name} was saved on try ${i}`);
  }
  assertSmallCastleRoundTrips(page);

  // The core's memory all but used up by blocks taken here, one hole of
  // 16 MiB left: a model's copy fits in it, reading the model does not.
  const blocks = [];
  for (const size of [16 * mib, mib]) {
    for (let at = page.module._malloc(size); at; at = page.module._malloc(size)) blocks.push(at);
  }
  page.module._free(blocks.shift());
  const huge = structuredClone(model);
  huge.events[0].text = "z".repeat(10 * mib);
  const answer = page.save(huge);
  for (const at of blocks) page.module._free(at);
  assert.equal(answer.ok, false);
  assert.match(answer.error, /out of memory/);
  assertSmallCastleRoundTrips(page);
  console.log(`after running out: ${page.module.HEAPU8.length / mib} MiB of core memory`);
});

// game.txt files far past any castle, made here: 100 MB of CR LF, of LF, a
// message line of a gigabyte (zeros: the file is refused by its size).
const hugeGameFiles = [
  ["100 MB of CR LF", () => Buffer.alloc(100 * mib, "\r\n")],
  ["100 MB of LF", () => Buffer.alloc(100 * mib, "\n")],
  ["a 1 GiB message line", () => null],
];

test("a game.txt far past any castle is refused by its size, the core left as it was", async () => {
  const page = await openPageCore();
  for (const [name, make] of hugeGameFiles) {
    const bytes = make();
    if (bytes) {
      page.writeFile("game.txt", bytes);
    } else {
      page.writeFile("game.txt", Buffer.concat([smallCastle, Buffer.from("'\r\n0,1,e,k,-,")]));
      page.module.FS.truncate("/castle/game.txt", 1024 * mib);
    }
    const answer = page.load();
    assert.equal(answer.ok, false, name);
    assert.match(answer.error, /more than the editor opens/, name);
    const model = { map: Array.from({ length: 8 }, () => Array(6).fill(0)), start: {}, events: [] };
    assert.match(page.save(model).error, /nothing is saved over it/, name);
    page.removeFile("game.txt");
  }
  assertSmallCastleRoundTrips(page);
  console.log(`after the huge game.txt files: ${page.module.HEAPU8.length / mib} MiB of core memory`);
  assert.ok(page.module.HEAPU8.length <= heldAfterFailures, `${page.module.HEAPU8.length} bytes held`);
});

test("a game.txt of a million records is edited in bounded memory", async () => {
  const page = await openPageCore();
  // Fifteen bytes each: the million fit in what the editor opens.
  const record = "'\n0,1,e,k,-,R\n";
  const records = Buffer.from(record.repeat(1_000_000), "latin1");
  const file = Buffer.concat([smallCastle, records]);
  page.writeFile("game.txt", file);
  const model = page.load();
  assert.equal(model.ok, true, model.error);
  assert.equal(model.events.length, 51);
  model.events[0].text = "Edited";
  const started = performance.now();
  const saved = page.save(model);
  const saveMs = performance.now() - started;
  assert.equal(saved.ok, true, saved.error);
  assert.deepEqual(saved.changedLines, [model.events[0].lines[1]]);
  const written = Buffer.from(page.readFile("game.txt"));
  assert.equal(written.length, file.length + "Edited".length - "Hello".length);
  assert.ok(written.subarray(written.length - records.length).equals(records));
  console.log(`a million records: ${page.module.HEAPU8.length / mib} MiB of core memory, the edit saved in ${Math.round(saveMs)} ms`);
  assert.ok(page.module.HEAPU8.length <= heldForAMillionRecords, `${page.module.HEAPU8.length} bytes held`);
});

test("a message line longer than the editor keeps is shown as the game keeps it and stays whole", async () => {
  const page = await openPageCore();
  const long = Buffer.concat([smallCastle.subarray(0, smallCastle.length - "Hello\r\n".length),
    Buffer.alloc(1_310_000, "x^"), Buffer.from("\r\n")]);
  page.writeFile("game.txt", long);
  const model = page.load();
  assert.equal(model.events[0].textCut, true);
  assert.equal(model.events[0].textBytes, 1_310_000);
  assert.ok(model.events[0].text.length < 1000);
  model.events[0].key = "k";
  assert.equal(page.save(model).ok, true);
  const written = Buffer.from(page.readFile("game.txt"));
  assert.ok(written.subarray(written.length - 1_310_002).equals(long.subarray(long.length - 1_310_002)));
});

// A PNG of chunks; `rows` its image data before it is compressed.
function png(width, height, bitDepth, colourType, rows) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.writeUInt8(bitDepth, 8);
  header.writeUInt8(colourType, 9);
  const parts = [Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), chunk("IHDR", header)];
  // Without rows, the file ends after its header.
  if (!rows) return Buffer.concat(parts);
  parts.push(chunk("IDAT", zlib.deflateSync(rows, { level: 1 })), chunk("IEND", Buffer.alloc(0)));
  return Buffer.concat(parts);
}

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

// A BMP's two headers claiming a picture, and no pixels.
function bmpHeaderOnly(width, height, bits) {
  const header = Buffer.alloc(54);
  header.write("BM", 0, "latin1");
  header.writeUInt32LE(54 + width * height * (bits / 8), 2);
  header.writeUInt32LE(54, 10);
  header.writeUInt32LE(40, 14);
  header.writeInt32LE(width, 18);
  header.writeInt32LE(height, 22);
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(bits, 28);
  return header;
}

test("pictures: a BMP without its pixels and a PNG without its data are refused with why; memory is not kept", async () => {
  const page = await openPageCore();
  const bmp = page.convertPicture(bmpHeaderOnly(16384, 2441, 24), 24);
  assert.match(bmp.reason ?? "", /damaged/);
  // The checker's words for the same file.
  const checked = path.join(scratch, "checked");
  fs.cpSync(path.join(castle, "img"), path.join(checked, "img"), { recursive: true });
  fs.writeFileSync(path.join(checked, "game.txt"), smallCastle);
  fs.writeFileSync(path.join(checked, "img", "0_0_n.bmp"), bmpHeaderOnly(16384, 2441, 24));
  let printed;
  try {
    printed = execFileSync(path.join(build, "drusk-check"), ["--format=json"], { cwd: checked, encoding: "utf8" });
  } catch (error) {
    printed = error.stdout;
  }
  assert.ok(JSON.parse(printed).findings.some((f) => f.file === "img/0_0_n.bmp" && f.text.includes(bmp.reason)),
    `${bmp.reason} / ${printed}`);

  const headerOnly = page.convertPicture(png(640, 480, 8, 6, null), 24);
  assert.match(headerOnly.reason ?? "", /cannot be decoded as a picture \(.+\)/);

  // 16-bit samples, 16384 by 2441: decoding would take 616 MiB at once.
  const before = page.module.HEAPU8.length;
  const rows = Buffer.alloc(2441 * (1 + 16384 * 8));
  const wide = page.convertPicture(png(16384, 2441, 16, 6, rows), 24);
  assert.match(wide.reason ?? "", /too large to convert/);
  console.log(`16-bit 16384x2441 PNG: core memory ${before / mib} MiB before, ${page.module.HEAPU8.length / mib} MiB after`);
  assert.ok(page.module.HEAPU8.length <= heldAfterFailures, `${page.module.HEAPU8.length} bytes held`);
  assertSmallCastleRoundTrips(page);
});
