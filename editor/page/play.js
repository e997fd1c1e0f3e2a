// "Play from here": the real game, built for the browser, in a frame of
// the page, given the castle as it stands in the editor with the start line
// moved to the chosen cell and facing. Its page takes its files from a
// bundle, as a castle saved as one file does, so nothing is written.
import { copyModel } from "./castle_model.js";

const gamePage = "app/game/page.html";
const programFiles = { "drusk.wasm.gz": "app/game/drusk.wasm", "drusk.js.gz": "app/game/drusk.js" };
const gameFile = "game.txt";
// The game reads these before its title shows; the views follow.
const firstFiles = ["game.txt", "img/titlecard.bmp", "img/gameover.bmp"];
const pageStart = '<script>\n"use strict";';

async function fetchBytes(href) {
  const response = await fetch(href, { cache: "no-store" });
  if (!response.ok) throw new Error(`${href}: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

let program = null;
async function loadProgram() {
  if (!program) {
    const [page, ...files] = await Promise.all([
      fetch(gamePage).then((r) => (r.ok ? r.text() : Promise.reject(new Error(`${gamePage}: HTTP ${r.status}`)))),
      ...Object.values(programFiles).map(fetchBytes),
    ]);
    program = { page, files: Object.fromEntries(Object.keys(programFiles).map((href, i) => [href, files[i]])) };
  }
  return program;
}

const playGameFile = "/tmp/play-game.txt";

// game.txt as it stands in the editor, its start line moved to the chosen
// cell and facing.
function gameFileFromHere(editor) {
  const model = copyModel(editor.model);
  const { column, row, facing } = editor.selection;
  model.start = { ...model.start, column, row, facing };
  const made = editor.core.saveTo(model, playGameFile);
  if (!made.bytes) throw new Error(`game.txt could not be made: ${made.error}`);
  return made.bytes;
}

function bundleFor(editor, game, files) {
  const bundle = { ...files };
  const entries = [];
  // A name that is not UTF-8 is known only escaped, which no game file names.
  const names = editor.fileNames().filter((name) => name !== gameFile && !editor.raw.has(name) &&
    (name.startsWith("img/") || name.startsWith("sfx/")));
  const castle = [[gameFile, game], ...names.map((name) => [name, editor.fileBytes(name)])];
  for (const [name, bytes] of castle) {
    const href = `castle/${name}`;
    bundle[href] = bytes.slice();
    entries.push({ name, href, size: bytes.length, bytes: bytes.length, gzip: false,
      first: firstFiles.includes(name) || name.startsWith("sfx/") });
  }
  entries.sort((a, b) => Number(b.first) - Number(a.first));
  const program = Object.entries(files).map(([href, bytes]) => ({ href, bytes: bytes.length }));
  bundle["castle/manifest.json"] = new TextEncoder().encode(JSON.stringify({ files: entries, program }));
  return bundle;
}

export async function playFromHere(editor) {
  const status = document.getElementById("status");
  try {
    const { page, files } = await loadProgram();
    window.druskPlayBundle = bundleFor(editor, gameFileFromHere(editor), files);
    if (!page.includes(pageStart)) throw new Error("the game's page does not start as expected");
    const frame = document.getElementById("play-frame");
    frame.srcdoc = page.replace("@TITLE@", "drusk-edit")
      .replace(pageStart, `<script>window.druskBundle = parent.druskPlayBundle;</script>\n${pageStart}`);
    const dialog = document.getElementById("play-dialog");
    dialog.showModal();
    frame.addEventListener("load", () => frame.contentWindow.focus(), { once: true });
  } catch (error) {
    status.textContent = `Play from here: ${error.message}`;
  }
}

// Closing ends the game: the frame's page goes.
function endPlay() {
  document.getElementById("play-frame").srcdoc = "";
  window.druskPlayBundle = null;
}
document.getElementById("play-close").addEventListener("click", () => document.getElementById("play-dialog").close());
document.getElementById("play-dialog").addEventListener("close", endPlay);
