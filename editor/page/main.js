// The editor's page: loads the castle from the folder into the core, keeps
// the model the author edits, and after each edit has the core write
// game.txt, compose the frame and run the checker. Nothing is kept in the
// browser: the castle folder is the truth, and Save writes the changed
// files into it.
import { emptyModel } from "./castle_model.js";
import { inParallel, listFiles, readFile, sameBytes, urlOf, writeFile } from "./castle_files.js";
import { renderConflicts } from "./conflicts.js";
import { openCore } from "./core.js";
import { renderFindings } from "./findings_view.js";
import { renderMap, renderStart } from "./map_view.js";
import { renderRoom } from "./room_view.js";
import { renderGlobalFiles } from "./files_view.js";
import { showPreview } from "./preview.js";
import { playFromHere } from "./play.js";
import { publish } from "./publish.js";

const gameFile = "game.txt";
const parallelReads = 4;

const editor = {
  core: null,
  model: emptyModel(),
  // The bytes of each file as the castle folder holds them.
  disk: new Map(),
  // The version (ETag) of each file as read or last written: a save
  // replaces only that version.
  versions: new Map(),
  // Each listed file's name as a request carries it; names the page makes
  // are UTF-8 and encoded as they are.
  urls: new Map(),
  // Names that are not UTF-8, shown escaped (img/caf\xE9.bmp): listed,
  // never written, and no name the game file can give.
  raw: new Set(),
  // Files changed on the disk since they were read, whose saves wait for
  // the author's choice: name to { etag, bytes } as the disk has them now.
  conflicts: new Map(),
  // Pictures and sounds dropped since the last save.
  pending: new Map(),
  gameBytes: null,
  findings: null,
  selection: { column: 0, row: 0, facing: 0, slot: -1 },
  saving: false,
  times: { start: performance.now() },
  // What the last edit took, for the figures.
  lastEdit: null,
};
window.druskEditor = editor;

const statusLine = document.getElementById("status");
function say(text) {
  statusLine.textContent = text;
}

// ---- Files.

editor.fileNames = function () {
  const names = new Set([...editor.disk.keys(), ...editor.pending.keys()]);
  return [...names].sort();
};

editor.fileBytes = function (name) {
  return editor.pending.get(name) ?? editor.disk.get(name) ?? null;
};

editor.urlOf = function (name) {
  return editor.urls.get(name) ?? urlOf(name);
};

// The file as the page would save it: the edited game.txt or a dropped or
// typed file; null when the page holds no edit of it.
editor.editedBytes = function (name) {
  if (name === gameFile) return sameBytes(editor.gameBytes, editor.disk.get(gameFile) ?? null) ? null : editor.gameBytes;
  return editor.pending.get(name) ?? null;
};

// A picture or sound the author dropped: in the core at once, in the
// folder at the next save.
editor.putFile = function (name, bytes) {
  if (sameBytes(editor.disk.get(name), bytes)) editor.pending.delete(name);
  else editor.pending.set(name, bytes);
  editor.core.writeFile(name, bytes);
  thumbnails.delete(name);
  editor.edited();
};

// Text the author types, such as a view's description: in the core and the
// findings at once, without building the form again under the cursor;
// null takes back a file that was never saved.
editor.putText = function (name, text) {
  if (text === null) {
    editor.pending.delete(name);
    editor.core.removeFile(name);
  } else {
    const bytes = new TextEncoder().encode(text);
    if (sameBytes(editor.disk.get(name), bytes)) editor.pending.delete(name);
    else editor.pending.set(name, bytes);
    editor.core.writeFile(name, bytes);
  }
  markUnsaved();
  scheduleCheck();
};

const thumbnails = new Map();
editor.thumbnail = function (name) {
  const bytes = editor.fileBytes(name);
  if (!bytes) return null;
  if (!thumbnails.has(name)) thumbnails.set(name, URL.createObjectURL(new Blob([bytes], { type: "image/bmp" })));
  return thumbnails.get(name);
};

editor.sounds = function () {
  return editor.fileNames()
    .filter((name) => name.startsWith("sfx/") && name.endsWith(".ogg") && !editor.raw.has(name))
    .map((name) => name.slice("sfx/".length, -".ogg".length));
};

editor.playSound = function (name) {
  const bytes = editor.fileBytes(`sfx/${name}.ogg`);
  if (!bytes) return;
  const audio = new Audio(URL.createObjectURL(new Blob([bytes], { type: "audio/ogg" })));
  audio.addEventListener("ended", () => URL.revokeObjectURL(audio.src));
  audio.play().catch((error) => say(`sfx/${name}.ogg cannot be played here: ${error.message}`));
};

// ---- Editing.

function unsaved() {
  return editor.pending.size > 0 || !sameBytes(editor.gameBytes, editor.disk.get(gameFile) ?? null);
}

function markUnsaved() {
  const changed = unsaved();
  document.getElementById("unsaved").hidden = !changed;
  document.getElementById("save").disabled = !changed || editor.saving;
  document.title = `${changed ? "● " : ""}drusk-edit: ${editor.castleName ?? ""}`;
}

function isEmptyCastle(model) {
  const plain = (m) => JSON.stringify([m.map, m.start, m.events]);
  return plain(model) === plain(emptyModel());
}

// game.txt as the model says, in the core: each line the author did not
// change stays as it was. A model the game would read back differently is
// not written, and the status says why.
function writeGameFile() {
  // A new castle gets its game.txt once it holds something.
  if (!editor.disk.has(gameFile) && isEmptyCastle(editor.model)) {
    editor.core.removeFile(gameFile);
    editor.gameBytes = null;
    return true;
  }
  const answer = editor.core.save(editor.model);
  if (answer && answer.ok === false) {
    say(`game.txt is not changed: ${answer.error ?? answer.reason ?? editor.core.lastError()}`);
    return false;
  }
  editor.gameBytes = editor.core.readFile(gameFile);
  return true;
}

function refreshPreview() {
  const started = performance.now();
  showPreview(editor);
  return performance.now() - started;
}

function refreshFindings() {
  const started = performance.now();
  editor.findings = editor.core.check();
  renderFindings(editor);
  return performance.now() - started;
}

editor.render = function (options = {}) {
  renderMap(editor);
  renderStart(editor);
  renderRoom(editor, options);
  renderGlobalFiles(editor);
};

// The checker runs after the frame is on the screen, once for edits that
// come faster than it.
let checkQueued = false;
function scheduleCheck() {
  if (checkQueued) return;
  checkQueued = true;
  setTimeout(() => {
    checkQueued = false;
    const checkMs = refreshFindings();
    if (editor.lastEdit) editor.lastEdit.checkMs = checkMs;
  }, 0);
}

// Called after every change of the model or of a file. The form the
// author is typing in is not rebuilt under the cursor (keepForm).
editor.edited = function (options = {}) {
  const started = performance.now();
  const written = writeGameFile();
  editor.render(options);
  const frameMs = refreshPreview();
  editor.lastEdit = { previewMs: performance.now() - started, frameMs, checkMs: null, written };
  markUnsaved();
  if (written && !editor.saving && statusLine.textContent.startsWith("game.txt is not changed")) say("");
  scheduleCheck();
};

editor.select = function (selection) {
  Object.assign(editor.selection, selection);
  editor.render();
  refreshPreview();
};

document.getElementById("play").addEventListener("click", () => playFromHere(editor));
document.getElementById("publish").addEventListener("click", () => publish(unsaved()));

// ---- Loading and saving.

async function loadCastle() {
  const base = new URL("app/", location.href).href;
  const [listing, core, read] = await Promise.all([listFiles(), openCore(base), readFile(gameFile)]);
  const files = listing.files;
  editor.castleName = listing.castle;
  for (const file of files) {
    editor.urls.set(file.path, file.url);
    if (file.raw) editor.raw.add(file.path);
  }
  document.getElementById("castle-name").textContent = listing.castle;
  editor.core = core;
  const game = read?.bytes ?? null;
  if (read) {
    editor.disk.set(gameFile, game);
    editor.versions.set(gameFile, read.etag);
    core.writeFile(gameFile, game);
  }
  editor.gameBytes = game;
  const loaded = core.load();
  if (loaded.ok === false) throw new Error(loaded.error);
  editor.model = loaded.present === false ? { ...emptyModel(), reason: loaded.reason } : loaded;
  const start = editor.model.start;
  editor.selection = { column: start.column, row: start.row, facing: start.facing & 3, slot: -1 };
  editor.render();
  editor.times.mapShown = performance.now();
  say(game ? "Loading the pictures and sounds…" : "A new castle: nothing is written until you save.");
  const others = files.filter((file) => file.path !== gameFile);
  await inParallel(others, parallelReads, async ({ path: name, url }) => {
    const got = await readFile(url, name);
    if (!got) return;
    editor.disk.set(name, got.bytes);
    editor.versions.set(name, got.etag);
    core.writeFile(name, got.bytes);
  });
  editor.times.filesIn = performance.now();
  editor.render();
  refreshPreview();
  refreshFindings();
  editor.times.ready = performance.now();
  markUnsaved();
  if (game) say("");
}

function reload() {
  const loaded = editor.core.load();
  if (loaded.ok === false) return;
  editor.model = loaded.present === false ? { ...emptyModel(), reason: loaded.reason } : loaded;
  editor.gameBytes = editor.core.readFile(gameFile);
  editor.render();
}

// A save refused because the file changed on the disk: what the disk holds
// now is read, to say what changed, and the file is held until the author
// chooses.
async function holdConflict(name, etag) {
  const now = etag ? await readFile(editor.urlOf(name), name) : null;
  editor.conflicts.set(name, { etag: now?.etag ?? etag, bytes: now?.bytes ?? null });
  renderConflicts(editor);
}

// The author's choice for a file changed on the disk: the disk's version,
// the page's edits to that file dropped.
editor.reloadFromDisk = async function (name) {
  try {
    const now = await readFile(editor.urlOf(name), name);
    if (now) {
      editor.disk.set(name, now.bytes);
      editor.versions.set(name, now.etag);
      editor.core.writeFile(name, now.bytes);
    } else {
      editor.disk.delete(name);
      editor.versions.delete(name);
      editor.core.removeFile(name);
    }
    editor.pending.delete(name);
    thumbnails.delete(name);
    editor.conflicts.delete(name);
    if (name === gameFile) {
      reload();
      // The event chosen may be gone from the disk's version.
      editor.selection.slot = -1;
    }
    editor.edited();
    renderConflicts(editor);
    say(`${name} is as the disk has it now.`);
  } catch (error) {
    say(`${name} could not be read again: ${error.message}`);
  }
};

async function save() {
  if (editor.saving || !unsaved()) return;
  editor.saving = true;
  markUnsaved();
  say("Saving…");
  try {
    const changes = [...editor.pending.entries()];
    if (!sameBytes(editor.gameBytes, editor.disk.get(gameFile) ?? null) && editor.gameBytes) {
      changes.push([gameFile, editor.gameBytes]);
    }
    const saved = [];
    const held = [];
    for (const [name, bytes] of changes) {
      // Nothing more of a file changed on the disk is written until the
      // author chooses what to keep.
      if (editor.conflicts.has(name)) {
        held.push(name);
        continue;
      }
      const written = await writeFile(editor.urlOf(name), name, bytes, editor.versions.get(name) ?? null);
      if (written.conflict) {
        held.push(name);
        await holdConflict(name, written.etag);
        continue;
      }
      editor.disk.set(name, bytes);
      editor.versions.set(name, written.etag);
      if (editor.pending.get(name) === bytes) editor.pending.delete(name);
      saved.push(name);
    }
    // The stored file is what later saves keep the lines of.
    if (saved.includes(gameFile)) reload();
    const parts = [];
    if (saved.length) parts.push(`Saved ${saved.join(", ")}.`);
    if (held.length) parts.push(`Not saved, as changed on the disk since read: ${held.join(", ")}.`);
    say(parts.join(" "));
  } catch (error) {
    say(`${error.message}. The castle folder keeps what it had; try again.`);
  } finally {
    editor.saving = false;
    markUnsaved();
  }
}
editor.save = save;

document.getElementById("save").addEventListener("click", save);
window.addEventListener("keydown", (event) => {
  if ((event.ctrlKey || event.metaKey) && event.key === "s") {
    event.preventDefault();
    save();
  }
});
// A close with unsaved changes asks first.
window.addEventListener("beforeunload", (event) => {
  if (!unsaved()) return;
  event.preventDefault();
  event.returnValue = "";
});

loadCastle().catch((error) => {
  say(`The editor could not start: ${error.message}`);
  console.error(error);
});

export { editor };
