// The castle editor (tools/drusk-edit) as an author uses it: the command
// serves a castle folder, headless Chromium opens the page, and what the
// page shows and saves is checked against the desktop program and the
// folder: the preview pixel for pixel against the frame the desktop code
// composes for the saved castle, game.txt changed only on the edited lines,
// castles opened and saved without edits byte for byte the same, a dropped
// PNG saved as a BMP the game loads to the same pixels, a file changed on
// the disk (or by another tab) never overwritten, names that are not UTF-8
// shown, typed letters saved as the game draws them, and Publish (whose
// server side is answered by the test). Takes the screenshots of
// docs/editor.md and measures the figures of the editor.
//
// Needs the native build (DRUSK_BUILD_DIR, default build/) with the sample
// castle and web_test_helper; tools/drusk-edit builds the core itself.
// DRUSK_EDIT_PROGRAM runs another drusk-edit instead, as the packages
// install it (the package stage runs these tests on the unpacked one).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

import { canvasPixels, copyCastle, launchChromium, waitFor } from "../web/web_support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../..");
const build = path.resolve(process.env.DRUSK_BUILD_DIR ?? path.join(repo, "build"));
const helper = path.join(build, "tests/web/web_test_helper");
const editProgram = process.env.DRUSK_EDIT_PROGRAM ?? path.join(repo, "tools/drusk-edit");
const chromium = process.env.DRUSK_CHROMIUM ?? "/usr/bin/chromium";
const screenshots = path.join(build, "editor-screenshots");
const width = 640;
const height = 480;
// The first start builds the core for WebAssembly.
const startTimeoutMs = 1_200_000;
// What the page does after an edit (a save, a check, a converted picture):
// quick on an idle machine, seconds on a loaded one; waits end as soon as
// it is done.
const pageTimeoutMs = 60_000;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "drusk-edit-"));

// Every file under the folder with its bytes and modification time.
function folderState(folder) {
  const state = {};
  for (const entry of fs.readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    state[path.relative(folder, full)] = { bytes: fs.readFileSync(full), mtime: fs.statSync(full).mtimeMs };
  }
  return state;
}

// drusk-edit on the castle, as a script starts it; the address it prints,
// and stop() with Ctrl+C.
async function startEditor(castle) {
  const child = spawn(editProgram, [castle, "--no-browser"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let said = "";
  child.stderr.on("data", (chunk) => { said += chunk; });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`drusk-edit printed no address: ${said}`)), startTimeoutMs);
    lines.once("line", (line) => { clearTimeout(timer); resolve(line.trim()); });
    child.once("exit", (status) => reject(new Error(`drusk-edit ended with ${status}: ${said}`)));
  });
  const editor = {
    url,
    async stop() {
      running.delete(editor);
      if (child.exitCode !== null) return { status: child.exitCode, said };
      const ended = new Promise((resolve) => child.once("exit", (status, signal) => resolve({ status, signal })));
      child.kill("SIGINT");
      return { ...(await ended), said };
    },
  };
  running.add(editor);
  return editor;
}

// Runs the helper from a copy beside the castle, where the program would
// find its data; the folder it wrote its frames to.
function runHelper(castle, command, ...args) {
  const copy = path.join(castle, "web_test_helper");
  fs.copyFileSync(helper, copy);
  fs.chmodSync(copy, 0o755);
  const out = fs.mkdtempSync(path.join(scratch, "frames-"));
  try {
    execFileSync(copy, [command, out, ...args.map(String)], { cwd: castle, stdio: ["ignore", "ignore", "inherit"] });
  } finally {
    fs.rmSync(copy);
  }
  return out;
}

// The frame the desktop composes for a player in the cell pressing the key,
// from the castle as saved.
function desktopFrameAt(castle, column, row, facing, key) {
  return fs.readFileSync(path.join(runHelper(castle, "frame-at", column, row, facing, key), "frame.rgba"));
}

// The frames the desktop composes for the castle: the title, then one
// after each key.
function desktopFrames(castle, ...keys) {
  const out = runHelper(castle, "frames", ...keys);
  const frames = {};
  for (const file of fs.readdirSync(out)) frames[path.basename(file, ".rgba")] = fs.readFileSync(path.join(out, file));
  return frames;
}

function differingPixels(actual, expected) {
  let count = 0;
  for (let i = 0; i < expected.length; i += 4) if (actual.readUInt32BE(i) !== expected.readUInt32BE(i)) ++count;
  return count;
}

let browser;
// Editors still running, stopped at the end whatever a test left.
const running = new Set();
let sampleCastle;
let ownCastle;

// A tab on the editor's page, once the castle is in; `errors` collects what
// the page throws.
async function openPage(url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 1 });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(url);
  const ready = await waitFor(() => page.evaluate(() => Boolean(window.druskEditor?.times.ready)), pageTimeoutMs);
  assert.ok(ready, `the editor did not get ready: ${await page.$eval("#status", (e) => e.textContent)} ${errors}`);
  return { page, errors };
}

async function openEditor(castle) {
  const editor = await startEditor(castle);
  return { editor, ...(await openPage(editor.url)) };
}

async function close({ editor, page, errors }) {
  await page.close();
  const ended = await editor.stop();
  assert.equal(ended.status, 0, `Ctrl+C ends drusk-edit with status 0: ${ended.said}`);
  assert.ok(!ended.said.includes("Traceback"), ended.said);
  assert.deepEqual(errors, [], "no error on the page");
}

function unsaved(page) {
  return page.$eval("#unsaved", (mark) => !mark.hidden);
}

function statusOf(page) {
  return page.$eval("#status", (e) => e.textContent);
}

function conflictSaid(page) {
  return page.$eval("#conflicts", (e) => (e.hidden ? "" : e.textContent));
}

// Every button of the selector as wide and tall as a fingertip needs.
async function assertTouchSized(page, selector) {
  const sizes = await page.$$eval(selector, (buttons) => buttons.map((b) => {
    const box = b.getBoundingClientRect();
    return { text: b.textContent, width: box.width, height: box.height };
  }));
  assert.ok(sizes.length > 0, `${selector} has buttons`);
  for (const size of sizes) assert.ok(size.width >= 44 && size.height >= 44, JSON.stringify(size));
}

// Downloads of the page go to a folder of the test's own.
async function downloadsOf(page) {
  const folder = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
  return folder;
}

// A file for the page's hidden file input inside the element.
async function dropFile(page, selector, file) {
  const input = await page.$(`${selector} input[type=file]`);
  assert.ok(input, `${selector} takes files`);
  await input.uploadFile(file);
}

before(async () => {
  assert.ok(fs.existsSync(helper), `${helper} is missing: build the native tree first`);
  sampleCastle = copyCastle(build, path.join(scratch, "castles/sample"));
  ownCastle = path.join(scratch, "castles/own");
  execFileSync(helper, ["castle", ownCastle]);
  fs.mkdirSync(screenshots, { recursive: true });
  browser = await launchChromium(chromium, scratch);
});

after(async () => {
  for (const editor of [...running]) await editor.stop();
  await browser?.close();
  if (!process.env.DRUSK_KEEP_WEB_SCRATCH) fs.rmSync(scratch, { recursive: true, force: true });
});

describe("the castle editor", () => {
  test("a room and an event added: the preview is the desktop's frame, and only their lines change", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/edited"));
    const original = fs.readFileSync(path.join(castle, "game.txt"));
    const opened = await openEditor(castle);
    const { page } = opened;
    // A room east of (1,1), its views taken from the start room's files.
    await page.click('.cell[data-column="2"][data-row="1"]');
    await page.click("#toggle-room");
    for (const letter of ["n", "e", "s", "w"]) {
      const view = `img/1_2_${letter}.bmp`;
      await dropFile(page, `[data-view="${view}"]`, path.join(castle, `img/0_0_${letter}.bmp`));
      assert.ok(await waitFor(() => page.$eval(`[data-view="${view}"]`, (box) => !box.classList.contains("missing")),
        pageTimeoutMs), `${view} is taken`);
    }
    // An event facing east on the key k, with two lines of text.
    await page.click('[data-view="img/1_2_e.bmp"]');
    const addEast = await page.$$eval(".facing-events h3", (heads) => heads.findIndex((h) => h.textContent.startsWith("Facing east")));
    await (await page.$$(".facing-events h3 button"))[addEast].click();
    await page.$eval("#event-key", (input) => { input.value = ""; });
    await page.type("#event-key", "k");
    await page.type("#event-text", "A new room^on two lines");
    const slot = await page.evaluate(() => window.druskEditor.selection.slot);
    assert.equal(await page.$eval("#preview", (c) => c.dataset.shown), `2,1,3,${slot}`);
    await page.screenshot({ path: path.join(screenshots, "editor-event.png"), fullPage: true });
    assert.ok(await unsaved(page), "the edits are marked unsaved");
    await page.click("#save");
    assert.ok(await waitFor(async () => !(await unsaved(page)), pageTimeoutMs), "saved");

    const expected = desktopFrameAt(castle, 2, 1, 3, "k");
    const shown = await canvasPixels(page, { id: "preview" });
    assert.equal(differingPixels(shown, expected), 0, "the preview is the desktop's frame");

    // Row 1 of the map gains the room; the event's separator line and record
    // follow the last record; every other line stays.
    const before = original.toString("latin1").split("\n");
    const saved = fs.readFileSync(path.join(castle, "game.txt")).toString("latin1").split("\n");
    const kept = [...before];
    kept[1] = "0,1,1,0,0,0";
    assert.equal(saved.length, before.length + 2, saved.join("\n"));
    assert.deepEqual(saved.slice(0, before.length - 1), kept.slice(0, -1), "the lines before the new record");
    assert.equal(saved[saved.length - 1], "", "the file still ends with a line end");
    assert.match(saved[saved.length - 2], /^1,2,e,k,-,A new room\^on two lines$/);
    await close(opened);
  });

  test("castles opened and saved without edits stay byte for byte the same", async () => {
    const castles = {
      sample: sampleCastle,
      own: copyCastle(ownCastle, path.join(scratch, "castles/same-own")),
      "no game.txt": copyCastle(ownCastle, path.join(scratch, "castles/same-new"), ["game.txt"]),
      "a missing view": copyCastle(ownCastle, path.join(scratch, "castles/same-missing"), ["img/0_1_e.bmp"]),
    };
    // CR LF line ends, comments, odd spacing and a record the game reads
    // strangely all stay as they were.
    const odd = copyCastle(ownCastle, path.join(scratch, "castles/same-odd"));
    fs.writeFileSync(path.join(odd, "game.txt"),
      "1, 1,0,0,0,0\r\n0,1,0,0,0,0\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n" +
      "0,0,0,0,0,0\r\n0,0,0,0,0,0\r\n0,0,3   ; start\r\n' the east room\r\n0,1,E ,_ ,chime,Hi, there^again\r\n" +
      "'\r\n1,1,x,K%,-,shouted\r\n\r\n");
    castles["CR LF and oddities"] = odd;
    for (const [what, castle] of Object.entries(castles)) {
      const before = folderState(castle);
      const opened = await openEditor(castle);
      // The core writes game.txt for the model as loaded: the same bytes.
      await opened.page.evaluate(() => window.druskEditor.edited());
      assert.ok(!(await unsaved(opened.page)), `${what}: nothing to save`);
      await opened.page.evaluate(() => window.druskEditor.save());
      await close(opened);
      assert.deepEqual(folderState(castle), before, `${what}: the folder is as it was`);
    }
  });

  test("the form says where a key or a text would surprise; a finding's click chooses what it names; order", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/forms"), ["img/0_1_w.bmp"]);
    const opened = await openEditor(castle);
    const { page } = opened;
    const selection = () => page.evaluate(() => ({ ...window.druskEditor.selection }));
    const findingFor = (text) => page.$$eval("#findings li", (items, t) => items.findIndex((li) => li.textContent.includes(t)), text);
    // A missing view: the click chooses its room and facing.
    const missing = await findingFor("img/0_1_w.bmp");
    assert.ok(missing >= 0, "the missing view is a finding");
    await (await page.$$("#findings li"))[missing].click();
    assert.deepEqual(await selection(), { column: 1, row: 0, facing: 1, slot: -1 });
    // A capital key: said in the form at once, and by the checker, whose
    // finding leads back to the event.
    await page.click('.cell[data-column="1"][data-row="0"]');
    await page.click('.events li[data-slot="0"]');
    await page.$eval("#event-key", (input) => { input.value = ""; });
    await page.type("#event-key", "K");
    assert.match(await page.$eval("#event-form", (form) => form.textContent), /capital letter never fires/);
    await page.click('.cell[data-column="0"][data-row="0"]');
    assert.ok(await waitFor(async () => (await findingFor("key-never") >= 0) || (await findingFor("capital")) >= 0, pageTimeoutMs));
    await (await page.$$("#findings li"))[await findingFor("capital")].click();
    assert.deepEqual(await selection(), { column: 1, row: 0, facing: 3, slot: 0 });
    // A line too long for the panel, and too many lines.
    await page.$eval("#event-text", (area) => { area.value = ""; });
    await page.type("#event-text", `${"w".repeat(80)}^2^3^4^5^6^7^8^9^10`);
    const count = await page.$eval("#text-count", (p) => ({ text: p.textContent, over: p.classList.contains("over") }));
    assert.ok(count.over, count.text);
    assert.match(count.text, /10 of 9 lines, the longest 80 of 79/);
    // An OGG dropped on the event's sound becomes a sound of the castle.
    const bell = path.join(scratch, "bell.ogg");
    fs.copyFileSync(path.join(castle, "sfx/chime.ogg"), bell);
    await dropFile(page, "#event-form .drop", bell);
    assert.ok(await waitFor(() => page.$eval("#event-sound", (select) => select.value === "bell"), pageTimeoutMs));
    assert.ok(await page.evaluate(() => window.druskEditor.pending.has("sfx/bell.ogg")));
    // A second event of the same cell and facing, moved before the first:
    // it takes slot 0 and wins.
    const add = await page.$$eval(".facing-events h3", (heads) => heads.findIndex((h) => h.textContent.startsWith("Facing east")));
    await (await page.$$(".facing-events h3 button"))[add].click();
    await page.type("#event-text", "the second");
    assert.equal((await selection()).slot, 1);
    await page.click("#event-form button"); // ▲ Earlier
    assert.equal((await selection()).slot, 0);
    assert.equal(await page.evaluate(() => window.druskEditor.model.events[0].text), "the second");
    await close(opened);
  });

  test("a message line of 1,310,000 characters is edited, and a text the core refuses is said, not lost", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/long-message"));
    const gamePath = path.join(castle, "game.txt");
    const record = /^(\d+),(\d+),([nwseNWSE]),([^,\r\n]*),([^,\r\n]*),([^\r\n]*)/m;
    const gameText = fs.readFileSync(gamePath, "latin1");
    const [line, row, column] = gameText.match(record);
    const longLine = line.slice(0, line.length - gameText.match(record)[6].length) + "x^".repeat(655_000);
    fs.writeFileSync(gamePath, gameText.replace(line, longLine), "latin1");
    const opened = await openEditor(castle);
    const { page } = opened;
    await page.click(`.cell[data-column="${column}"][data-row="${row}"]`);
    await page.click('.events li[data-slot="0"]');
    const status = () => page.$eval("#status", (e) => e.textContent);
    await page.type("#event-text", "!");
    assert.ok(await waitFor(() => unsaved(page), pageTimeoutMs), `the edit is marked unsaved: ${await status()}`);
    assert.doesNotMatch(await status(), /not changed|failed/);
    await page.click("#save");
    assert.ok(await waitFor(async () => !(await unsaved(page)), pageTimeoutMs), `saved: ${await status()}`);
    const typed = await page.evaluate(() => window.druskEditor.model.events[0].text);
    const written = fs.readFileSync(gamePath, "latin1");
    assert.ok(/!/.test(typed) && written.split(/\r?\n/).some((l) => l.endsWith(`,${typed}`)),
      `the edited text ${JSON.stringify(typed)} is in game.txt, ${written.length} bytes`);

    // Longer than the editor keeps: the status says so, the text stays in
    // the form and the model, game.txt as it was.
    const saved = fs.readFileSync(gamePath);
    const tooLong = "y".repeat(70_000);
    await page.$eval("#event-text", (area, text) => {
      area.value = text;
      area.dispatchEvent(new Event("input"));
    }, tooLong);
    assert.match(await status(), /game\.txt is not changed: .*longer than the editor keeps/);
    assert.equal(await page.$eval("#event-text", (area) => area.value), tooLong);
    assert.equal(await page.evaluate(() => window.druskEditor.model.events[0].text), tooLong);
    assert.ok(fs.readFileSync(gamePath).equals(saved));
    await close(opened);
  });

  test("a view's description: shown as the game reads it, counted, checked as typed and saved as UTF-8", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/described"));
    // Written in the game's own code page, as an old editor would.
    fs.writeFileSync(path.join(castle, "img/0_0_n.txt"), Buffer.from("Caf\x82 and\r\nbar.\r\n", "latin1"));
    const opened = await openEditor(castle);
    const { page } = opened;
    const field = (name) => `textarea[data-description="${name}"]`;
    assert.equal(await page.$eval(field("img/0_0_n.txt"), (box) => box.value), "Caf\u00e9 and bar.");
    const missingNote = () => page.evaluate(() =>
      window.druskEditor.findings.findings.find((f) => f.code === "descriptions-missing")?.text ?? "");
    const before = await missingNote();
    assert.match(before, /views have no description/);

    const typed = "A bare room, a passage east. \u2014 Ende";
    await page.type(field("img/0_0_e.txt"), typed);
    assert.match(await page.$eval(`${field("img/0_0_e.txt")} + .count`, (c) => c.textContent), /^35 of 400 characters$/);
    assert.ok(await unsaved(page), "a typed description waits for Save");
    assert.ok(await waitFor(async () => (await missingNote()) !== before, pageTimeoutMs),
      "the checker counts the new description at once");
    await page.type(field("img/0_0_s.txt"), "x".repeat(401));
    assert.ok(await waitFor(() => page.evaluate(() =>
      window.druskEditor.findings.findings.some((f) => f.code === "description-long" && f.file === "img/0_0_s.txt")),
    pageTimeoutMs), "too long to hear is said as it is typed");
    assert.ok(await page.$eval(`${field("img/0_0_s.txt")} + .count`, (c) => c.classList.contains("over")));

    await page.click("#save");
    assert.ok(await waitFor(async () => !(await unsaved(page)), pageTimeoutMs), "saved");
    await close(opened);
    assert.equal(fs.readFileSync(path.join(castle, "img/0_0_e.txt"), "utf8"), `${typed}\n`);
    assert.equal(fs.readFileSync(path.join(castle, "img/0_0_n.txt"), "latin1"), "Caf\x82 and\r\nbar.\r\n",
      "a description not edited keeps its bytes");
  });

  test("a new castle: nothing is written until it is saved, then game.txt holds the room", async () => {
    const castle = path.join(scratch, "castles/brand-new");
    fs.mkdirSync(castle, { recursive: true });
    const opened = await openEditor(castle);
    const { page } = opened;
    assert.ok(!(await unsaved(page)), "an empty castle has nothing to save");
    await page.click('.cell[data-column="2"][data-row="3"]');
    await page.click("#toggle-room");
    await page.click("#start-here");
    assert.ok(await unsaved(page));
    assert.deepEqual(fs.readdirSync(castle), [], "nothing written before Save");
    await page.click("#save");
    assert.ok(await waitFor(async () => !(await unsaved(page)), pageTimeoutMs), "saved");
    await close(opened);
    const lines = fs.readFileSync(path.join(castle, "game.txt"), "latin1").split(/\r?\n/);
    assert.equal(lines[3].replace(/\s/g, ""), "0,0,1,0,0,0");
    assert.equal(lines[8].replace(/\s/g, ""), "2,3,0");
  });

  test("a PNG dropped on a view is saved as a BMP the game loads to the same pixels", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/png"));
    const png = path.join(scratch, "dropped.png");
    // A picture no view of the castle has, with many colours.
    execFileSync("convert", ["-seed", "7", "-size", `${width}x${height}`, "plasma:fractal", `PNG24:${png}`]);
    const pixels = execFileSync("convert", [png, "-depth", "8", "rgb:-"], { maxBuffer: 1 << 24 });
    const opened = await openEditor(castle);
    const { page } = opened;
    await page.click('.cell[data-column="1"][data-row="1"]');
    // Something that is no picture is refused with the reason.
    const notPicture = path.join(scratch, "not a picture.png");
    fs.writeFileSync(notPicture, "no picture at all");
    await dropFile(page, '[data-view="img/1_1_n.bmp"]', notPicture);
    assert.ok(await waitFor(async () => (await page.$eval("#status", (e) => e.textContent)).includes("is not taken"), pageTimeoutMs));
    assert.ok(!(await unsaved(page)), "nothing taken");
    await dropFile(page, '[data-view="img/1_1_s.bmp"]', png);
    assert.ok(await waitFor(unsaved.bind(null, page), pageTimeoutMs), "the picture is taken");
    // The author's choice of 8 bits with a palette, for another view.
    await page.click("input[name=bits][value='8']");
    await dropFile(page, '[data-view="img/1_1_e.bmp"]', png);
    assert.ok(await waitFor(() => page.evaluate(() => window.druskEditor.pending.has("img/1_1_e.bmp")), pageTimeoutMs));
    await page.click("#save");
    assert.ok(await waitFor(async () => !(await unsaved(page)), pageTimeoutMs), "saved");
    await close(opened);
    // The game's own loader, through the frame the desktop composes: the
    // view shows outside the minimap and the text panel.
    const frame = desktopFrameAt(castle, 1, 1, 2, "q");
    let differing = 0;
    for (let y = 84; y < 400; ++y) {
      for (let x = 0; x < width; ++x) {
        const i = y * width + x;
        if (frame[i * 4] !== pixels[i * 3] || frame[i * 4 + 1] !== pixels[i * 3 + 1] || frame[i * 4 + 2] !== pixels[i * 3 + 2]) ++differing;
      }
    }
    assert.equal(differing, 0, "the saved view has the PNG's pixels");
    const eightBit = fs.readFileSync(path.join(castle, "img/1_1_e.bmp"));
    assert.equal(eightBit.readUInt16LE(28), 8, "the 8-bit view has 8 bits per pixel");
    assert.equal(eightBit.readInt32LE(18), width);
  });

  test("Play from here runs the real game from the chosen cell and facing, with the castle as edited", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/play"));
    const untouched = folderState(castle);
    const opened = await openEditor(castle);
    const { page } = opened;
    await page.click('.cell[data-column="1"][data-row="1"]');
    await page.click('[data-view="img/1_1_s.bmp"]');
    await page.click("#play");
    const frame = await waitFor(async () => page.frames().find((f) => f.parentFrame() && f.url() === "about:srcdoc"), pageTimeoutMs);
    assert.ok(frame, "the game's frame opens");
    // The game's own start, from a game.txt whose start line is the chosen
    // cell and facing; the folder is not written.
    const game = Buffer.from(await page.evaluate(() => Array.from(window.druskPlayBundle["castle/game.txt"])));
    assert.match(game.toString("latin1"), /\n1,1,2\r?\n/);
    const played = copyCastle(ownCastle, path.join(scratch, "castles/played"));
    fs.writeFileSync(path.join(played, "game.txt"), game);
    const expected = desktopFrames(played, "x");
    // The frame goes away with the game when the page closes it.
    const canvasOf = () => canvasPixels(frame, { width, height }).catch(() => null);
    const sameAs = (want) => waitFor(async () => (await canvasOf())?.equals(want), pageTimeoutMs);
    assert.ok(await sameAs(expected["0"]), "the title");
    await frame.focus("#canvas");
    await page.keyboard.press("x");
    assert.ok(await sameAs(expected["1"]), "the first frame of play, in the chosen cell and facing");
    await page.click("#play-close");
    await close(opened);
    assert.deepEqual(folderState(castle), untouched, "playing writes nothing");
  });

  test("figures: the sample's map shown, an edit to its preview, the check on an edit", async () => {
    const castle = copyCastle(sampleCastle, path.join(scratch, "castles/figures"));
    const untouched = folderState(castle);
    const opened = await openEditor(castle);
    const { page } = opened;
    // Counted from the page's request (the page's own clock starts there).
    const times = await page.evaluate(() => {
      const t = window.druskEditor.times;
      return { mapShown: t.mapShown, ready: t.ready };
    });
    await page.screenshot({ path: path.join(screenshots, "editor-sample.png"), fullPage: true });
    // Typing into the first event's text, one character at a time.
    const slot = await page.evaluate(() => window.druskEditor.model.events.findIndex((e) => e.row >= 0));
    await page.evaluate((s) => {
      const e = window.druskEditor.model.events[s];
      window.druskEditor.select({ column: e.column, row: e.row, facing: e.facing, slot: s });
    }, slot);
    const previews = [];
    const checks = [];
    for (let i = 0; i < 15; ++i) {
      await page.type("#event-text", "x");
      await waitFor(() => page.evaluate(() => window.druskEditor.lastEdit.checkMs !== null), pageTimeoutMs);
      const edit = await page.evaluate(() => window.druskEditor.lastEdit);
      previews.push(edit.previewMs);
      checks.push(edit.checkMs);
    }
    const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
    console.log(`editor figures: map shown ${times.mapShown.toFixed(0)} ms after the page was asked for, ` +
      `all files in and checked ${times.ready.toFixed(0)} ms; edit to preview median ${median(previews).toFixed(1)} ms, ` +
      `check on edit median ${median(checks).toFixed(1)} ms (${previews.length} edits)`);
    // Leaving with the edits unsaved: the page asks first.
    assert.ok(await unsaved(page));
    const asked = new Promise((resolve) => page.once("dialog", async (dialog) => {
      resolve(dialog.type());
      await dialog.accept();
    }));
    await page.close({ runBeforeUnload: true });
    assert.equal(await asked, "beforeunload");
    const ended = await opened.editor.stop();
    assert.equal(ended.status, 0, ended.said);
    assert.deepEqual(folderState(castle), untouched, "nothing was written");
  });
  test("a change on the disk between load and save: refused and said, then kept as a copy or reloaded", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/changed-on-disk"));
    const gamePath = path.join(castle, "game.txt");
    const opened = await openEditor(castle);
    const { page } = opened;
    const downloads = await downloadsOf(page);
    // A text editor adds a record while the page is open; the page then
    // adds a room and saves.
    fs.appendFileSync(gamePath, "'\n1,1,n,_,-,Written in a text editor\n");
    const onDisk = fs.readFileSync(gamePath);
    await page.click('.cell[data-column="2"][data-row="1"]');
    await page.click("#toggle-room");
    await page.click("#save");
    assert.ok(await waitFor(async () => (await conflictSaid(page)) !== "", pageTimeoutMs), await statusOf(page));
    const said = await conflictSaid(page);
    assert.match(said, /game\.txt was changed on the disk since this page read it/);
    assert.match(said, /On the disk now: line 12 “'”; line 13 “1,1,n,_,-,Written in a text editor”\. When this page read it: nothing\./);
    assert.match(said, /Your edits to it in this page are not saved/);
    assert.equal(await page.$eval("#conflicts", (e) => e.getAttribute("role")), "alert", "read out as it comes");
    assert.match(await statusOf(page), /Not saved, as changed on the disk since read: game\.txt/);
    await assertTouchSized(page, "#conflicts button");
    // Saving again writes nothing more of it.
    await page.evaluate(() => window.druskEditor.save());
    assert.ok(fs.readFileSync(gamePath).equals(onDisk), "the disk's version stays");
    assert.ok(await unsaved(page), "the page keeps the edits");

    // The edits as a copy beside the disk's version.
    const edited = Buffer.from(await page.evaluate(() => Array.from(window.druskEditor.gameBytes)));
    assert.equal(edited.toString("latin1").split("\n")[1], "0,1,1,0,0,0", "the copy holds the page's edit");
    await page.click("#conflicts button.copy");
    const copy = path.join(downloads, "game (my edits).txt");
    assert.ok(await waitFor(() => fs.existsSync(copy) && fs.readFileSync(copy).equals(edited), pageTimeoutMs),
      `the copy is downloaded: ${fs.readdirSync(downloads)}`);
    assert.match(await conflictSaid(page), /in your downloads as “game \(my edits\)\.txt”/);

    // Reloading asks first; refused, nothing changes.
    page.once("dialog", (dialog) => dialog.dismiss());
    await page.click("#conflicts button.reload");
    assert.notEqual(await conflictSaid(page), "");
    const asked = new Promise((resolve) => page.once("dialog", async (dialog) => {
      resolve(dialog.message());
      await dialog.accept();
    }));
    await page.click("#conflicts button.reload");
    assert.match(await asked, /Reload game\.txt from the disk\? Your edits to it in this page are dropped\./);
    assert.ok(await waitFor(async () => (await conflictSaid(page)) === "", pageTimeoutMs), "the conflict is settled");
    assert.ok(!(await unsaved(page)), "the page holds the disk's version");
    assert.equal(await page.evaluate(() => window.druskEditor.model.events.at(-1).text), "Written in a text editor");
    // A later edit is saved over the version now read, keeping the record.
    await page.click('.cell[data-column="2"][data-row="1"]');
    await page.click("#toggle-room");
    await page.click("#save");
    assert.ok(await waitFor(async () => !(await unsaved(page)), pageTimeoutMs), await statusOf(page));
    const lines = onDisk.toString("latin1").split("\n");
    lines[1] = "0,1,1,0,0,0";
    assert.equal(fs.readFileSync(gamePath, "latin1"), lines.join("\n"));
    await close(opened);
  });

  test("a picture changed on the disk is not written over; reloaded, the page has the disk's", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/picture-on-disk"));
    const view = "img/0_0_n.bmp";
    const viewPath = path.join(castle, view);
    const opened = await openEditor(castle);
    const { page } = opened;
    await page.click('.cell[data-column="0"][data-row="0"]');
    await dropFile(page, `[data-view="${view}"]`, path.join(castle, "img/0_1_e.bmp"));
    assert.ok(await waitFor(() => page.evaluate((v) => window.druskEditor.pending.has(v), view), pageTimeoutMs));
    // Another program puts a picture of the same size there meanwhile.
    fs.copyFileSync(path.join(castle, "img/0_0_s.bmp"), viewPath);
    const onDisk = fs.readFileSync(viewPath);
    await page.click("#save");
    assert.ok(await waitFor(async () => (await conflictSaid(page)) !== "", pageTimeoutMs), await statusOf(page));
    assert.ok((await conflictSaid(page)).includes(`${view} was changed on the disk since this page read it. ` +
      `It has other bytes of the same size (${onDisk.length.toLocaleString("en")} bytes).`), await conflictSaid(page));
    assert.ok(fs.readFileSync(viewPath).equals(onDisk), "the disk's picture stays");
    page.once("dialog", (dialog) => dialog.accept());
    await page.click(`#conflicts li[data-conflict="${view}"] button.reload`);
    assert.ok(await waitFor(async () => (await conflictSaid(page)) === "", pageTimeoutMs), "the conflict is settled");
    const held = Buffer.from(await page.evaluate((v) => Array.from(window.druskEditor.fileBytes(v)), view));
    assert.ok(held.equals(onDisk), "the page has the disk's picture");
    assert.ok(!(await unsaved(page)));
    await close(opened);
  });

  test("two tabs on one castle: the second save is refused and said, never a silent overwrite", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/two-tabs"));
    const gamePath = path.join(castle, "game.txt");
    const opened = await openEditor(castle);
    const other = await openPage(opened.editor.url);
    const [first, second] = [opened.page, other.page];
    // A tab in the background is not drawn, and clicks wait for drawing.
    await first.bringToFront();
    await first.click('.cell[data-column="2"][data-row="1"]');
    await first.click("#toggle-room");
    await second.bringToFront();
    await second.click('.cell[data-column="3"][data-row="1"]');
    await second.click("#toggle-room");
    await first.bringToFront();
    await first.click("#save");
    assert.ok(await waitFor(async () => !(await unsaved(first)), pageTimeoutMs), await statusOf(first));
    const firstSaved = fs.readFileSync(gamePath);
    await second.bringToFront();
    await second.click("#save");
    assert.ok(await waitFor(async () => (await conflictSaid(second)) !== "", pageTimeoutMs), await statusOf(second));
    assert.match(await conflictSaid(second),
      /On the disk now: line 2 “0,1,1,0,0,0”\. When this page read it: line 2 “0,1,0,0,0,0”\./);
    assert.ok(fs.readFileSync(gamePath).equals(firstSaved), "the first tab's save stays");
    assert.ok(await unsaved(second), "the second tab keeps its edit");
    await other.page.close();
    assert.deepEqual(other.errors, []);
    await close(opened);
  });

  test("a name that is not UTF-8 is listed and shown escaped, and the page starts", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/old-zip"));
    const view = fs.readFileSync(path.join(castle, "img/0_0_n.bmp"));
    // "café" as an old zip gives it: Latin-1, not UTF-8.
    const rawPath = Buffer.concat([Buffer.from(`${castle}/img/caf`), Buffer.from([0xe9]), Buffer.from(".bmp")]);
    fs.writeFileSync(rawPath, view);
    // Node reads such a name back only as bytes.
    const state = () => ({
      names: fs.readdirSync(path.join(castle, "img"), { encoding: "buffer" }).map((n) => n.toString("hex")).sort(),
      raw: fs.readFileSync(rawPath), rawTime: fs.statSync(rawPath).mtimeMs,
      game: fs.readFileSync(path.join(castle, "game.txt")),
    });
    const before = state();
    const opened = await openEditor(castle);
    const { page } = opened;
    assert.doesNotMatch(await statusOf(page), /could not start/);
    const name = "img/caf\\xE9.bmp";
    assert.equal(await page.evaluate((n) => window.druskEditor.disk.get(n)?.length, name), view.length, "read through its url");
    await page.click("#file-list summary");
    const listed = await waitFor(() => page.$$eval("#files li", (items, n) => {
      const item = items.find((li) => li.dataset.listed === n);
      const picture = item?.querySelector("img");
      return item && picture?.complete && { text: item.textContent, width: picture.naturalWidth };
    }, name), pageTimeoutMs);
    assert.ok(listed, "listed");
    assert.match(listed.text, /img\/caf\\xE9\.bmp .*its name is not UTF-8/);
    assert.equal(listed.width, width, "the picture is shown");
    await page.evaluate(() => window.druskEditor.save());
    await close(opened);
    assert.deepEqual(state(), before, "nothing written");
  });

  test("letters typed: code page 437's saved as its bytes, one it lacks named with the nearest offered", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/typed-letters"));
    const gamePath = path.join(castle, "game.txt");
    const opened = await openEditor(castle);
    const { page } = opened;
    await page.click('.cell[data-column="1"][data-row="0"]');
    await page.click('.events li[data-slot="0"]');
    await page.$eval("#event-key", (input) => { input.value = ""; });
    await page.type("#event-key", "k");
    await page.$eval("#event-text", (area) => { area.value = ""; });
    await page.type("#event-text", "Café über £5");
    await page.click("#save");
    assert.ok(await waitFor(async () => !(await unsaved(page)), pageTimeoutMs), await statusOf(page));
    const record = () => fs.readFileSync(gamePath).toString("latin1").split("\n")[10];
    assert.equal(record(), "0,1,e,k,chime,Caf\x82 \x81ber \x9C5");

    // Letters the code page lacks: each named, where it is, with the
    // nearest letters offered; game.txt waits.
    await page.$eval("#event-text", (area) => {
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
    });
    await page.keyboard.type(" Gőz “x”");
    const lacking = (letter) => page.$$eval("[data-lacking=text] .lacking", (items, l) => {
      const item = items.find((i) => i.dataset.letter === l);
      return item && { text: item.querySelector("p").textContent,
        offered: [...item.querySelectorAll("button")].map((b) => b.dataset.replacement) };
    }, letter);
    const o = await lacking("ő");
    assert.ok(o, "ő is named");
    assert.match(o.text, /The game cannot draw “ő” \(U\+0151\), in the text at character 15/);
    assert.deepEqual(o.offered, ["ö", "o"]);
    assert.deepEqual((await lacking("“")).offered, ['"']);
    assert.match(await statusOf(page), /game\.txt is not changed: event 0: the text holds "ő" \(U\+0151\)/);
    assert.equal(record(), "0,1,e,k,chime,Caf\x82 \x81ber \x9C5");
    await assertTouchSized(page, "[data-lacking=text] button");
    const use = async (letter, replacement) => {
      const buttons = await page.$$(`[data-lacking=text] .lacking[data-letter="${letter}"] button`);
      for (const button of buttons) {
        if (await button.evaluate((b) => b.dataset.replacement) === replacement) return button.click();
      }
      assert.fail(`no ${replacement} for ${letter}`);
    };
    await use("ő", "ö");
    await use("“", '"');
    await use("”", '"');
    assert.equal(await page.$$eval("[data-lacking=text] .lacking", (items) => items.length), 0);
    assert.equal(await page.$eval("#event-text", (area) => area.value), 'Café über £5 Göz "x"');
    await page.click("#save");
    assert.ok(await waitFor(async () => !(await unsaved(page)), pageTimeoutMs), await statusOf(page));
    assert.equal(record(), '0,1,e,k,chime,Caf\x82 \x81ber \x9C5 G\x94z "x"');
    // The preview is what the player sees: the desktop's frame of the file.
    const shown = await canvasPixels(page, { id: "preview" });
    assert.equal(differingPixels(shown, desktopFrameAt(castle, 1, 0, 3, "k")), 0);
    await close(opened);
  });

  test("Publish asks the server, shows it working, then where the castle went or why not", async () => {
    const castle = copyCastle(ownCastle, path.join(scratch, "castles/publish"));
    const opened = await openEditor(castle);
    const { page } = opened;
    // The server's side is answered here, as drusk-edit would answer it.
    await page.setRequestInterception(true);
    let held = null;
    page.on("request", (request) => {
      if (request.method() === "POST" && new URL(request.url()).pathname.endsWith("/api/publish")) held = request;
      else request.continue();
    });
    const result = () => page.$eval("#publish-result", (e) => (e.hidden ? "" : e.textContent));
    await assertTouchSized(page, "#publish");
    await page.click("#publish");
    assert.ok(await waitFor(() => held, pageTimeoutMs), "the page asks the server");
    assert.match(await result(), /Publishing the castle as saved in its folder…/);
    assert.ok(await page.$("#publish-result progress"), "progress is shown");
    assert.ok(await page.$eval("#publish", (b) => b.disabled), "one publish at a time");
    const written = { folder: "/home/author/castle-web", zip: "/home/author/castle-web.zip", singleFile: "/home/author/castle.html" };
    await held.respond({ status: 200, contentType: "application/json", body: JSON.stringify(written) });
    assert.ok(await waitFor(async () => (await result()).startsWith("Published"), pageTimeoutMs), await result());
    const shown = await result();
    for (const where of Object.values(written)) assert.ok(shown.includes(where), `${where} in ${shown}`);
    assert.equal(await page.$("#publish-result progress"), null);

    held = null;
    await page.click("#publish");
    assert.ok(await waitFor(() => held, pageTimeoutMs));
    await held.respond({ status: 500, contentType: "text/plain", body: "the castle has no game.txt\n" });
    assert.ok(await waitFor(async () => /Publishing failed: the castle has no game\.txt/.test(await result()), pageTimeoutMs),
      await result());
    assert.ok(!(await page.$eval("#publish", (b) => b.disabled)));
    await page.setRequestInterception(false);
    await close(opened);
  });

  test("Publish writes the castle's web folder, zip and single file beside its folder", async () => {
    const parent = path.join(scratch, "castles/published");
    const castle = copyCastle(ownCastle, path.join(parent, "tower"));
    const opened = await openEditor(castle);
    const { page } = opened;
    const result = () => page.$eval("#publish-result", (e) => (e.hidden ? "" : e.textContent));
    await page.click("#publish");
    assert.ok(await waitFor(async () => /^Publish(ed|ing failed)/.test(await result()), pageTimeoutMs), await result());
    const shown = await result();
    assert.match(shown, /^Published/);
    for (const written of ["tower-web", "tower-web.zip", "tower.html"]) {
      assert.ok(shown.includes(path.join(parent, written)), `${written} in ${shown}`);
    }
    assert.ok(fs.statSync(path.join(parent, "tower-web/index.html")).isFile());
    assert.ok(fs.statSync(path.join(parent, "tower-web/castle/manifest.json")).isFile());
    assert.ok(fs.statSync(path.join(parent, "tower-web.zip")).size > 0);
    assert.ok(fs.readFileSync(path.join(parent, "tower.html"), "utf8").startsWith("<!doctype html>"));
    // The castle's folder holds what it held.
    assert.deepEqual(fs.readdirSync(castle).sort(), fs.readdirSync(ownCastle).sort());
    await close(opened);
  });
});
