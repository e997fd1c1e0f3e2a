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
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const build = path.resolve(process.env.DRUSK_BUILD_DIR ?? path.join(repo, "build"));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "drusk-edit-core-"));
const castle = path.join(scratch, "castle");

let core;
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
