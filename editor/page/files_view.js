// Pictures and sounds: dropped files become the castle's files (pictures
// converted by the core to the BMP the game reads), the title and
// game-over pictures and the music have boxes of their own.
import { dropTarget, element, replaceChildren } from "./ui.js";

const titlePicture = "img/titlecard.bmp";
const gameOverPicture = "img/gameover.bmp";
const music = "sfx/castletheme.mo3";

function say(text) {
  document.getElementById("status").textContent = text;
}

function chosenBits() {
  return Number(document.querySelector("input[name=bits]:checked")?.value ?? 24);
}

function isBmp(bytes) {
  return bytes.length >= 2 && bytes[0] === 0x42 && bytes[1] === 0x4d;
}

// A BMP goes in as it is; anything else is converted, or refused with the
// core's reason.
export async function takePicture(editor, name, file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (isBmp(bytes)) {
    editor.putFile(name, bytes);
    say(`${name}: ${file.name} as it is.`);
    return;
  }
  const bits = chosenBits();
  const converted = editor.core.convertPicture(bytes, bits);
  if (!converted.bytes) {
    say(`${file.name} is not taken for ${name}: ${converted.reason}`);
    return;
  }
  editor.putFile(name, converted.bytes);
  say(`${name}: ${file.name} converted to a ${bits}-bit BMP.`);
}

function isOgg(bytes) {
  return bytes.length >= 4 && String.fromCharCode(...bytes.subarray(0, 4)) === "OggS";
}

// A sound is named after its file; a name the game file could not hold
// (a comma ends the field) is made plain.
export function soundName(fileName) {
  return fileName.replace(/\.ogg$/i, "").replace(/[^A-Za-z0-9_-]+/g, "_") || "sound";
}

export async function takeSound(editor, file, then) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (!isOgg(bytes)) {
    say(`${file.name} is not taken: not an OGG file.`);
    return;
  }
  const name = soundName(file.name);
  editor.putFile(`sfx/${name}.ogg`, bytes);
  say(`sfx/${name}.ogg: ${file.name}.`);
  if (then) then(name);
}

async function takeMusic(editor, file) {
  editor.putFile(music, new Uint8Array(await file.arrayBuffer()));
  say(`${music}: ${file.name} as it is.`);
}

function pictureBox(editor, name, title) {
  const url = editor.thumbnail(name);
  const box = element("div", { class: `drop${url ? "" : " missing"}`, "data-file": name },
    element("div", { class: "name" }, element("strong", { text: title }), ` ${name}`),
    url ? element("img", { src: url, alt: title }) : element("div", { class: "missing-note", text: "missing" }));
  return dropTarget(box, "image/bmp,image/png,image/jpeg,.bmp,.png,.jpg,.jpeg", (file) => takePicture(editor, name, file));
}

function musicBox(editor) {
  const bytes = editor.fileBytes(music);
  const box = element("div", { class: `drop${bytes ? "" : " missing"}`, "data-file": music },
    element("div", { class: "name" }, element("strong", { text: "Music" }), ` ${music}`),
    element("div", { class: bytes ? "hint" : "missing-note", text: bytes ? `${bytes.length} bytes` : "missing" }));
  return dropTarget(box, "", (file) => takeMusic(editor, file));
}

export function renderGlobalFiles(editor) {
  replaceChildren(document.getElementById("global-files"),
    pictureBox(editor, titlePicture, "Title"),
    pictureBox(editor, gameOverPicture, "Game over"),
    musicBox(editor));
  const sounds = editor.sounds().map((name) => element("li", { "data-file": `sfx/${name}.ogg` },
    element("button", { type: "button", text: "▶", title: `Play sfx/${name}.ogg`, onclick: () => editor.playSound(name) }),
    ` ${name}`));
  const add = dropTarget(element("li", { class: "drop", text: "Drop an OGG here to add a sound" }), "audio/ogg,.ogg",
    (file) => takeSound(editor, file));
  replaceChildren(document.getElementById("sounds"), ...sounds, add);
  renderFileList(editor);
}

// Every file of the castle by its name for people: one whose name is not
// UTF-8 (from an old zip) is shown escaped, as the server lists it.
function renderFileList(editor) {
  const list = document.getElementById("file-list");
  // Built only while open: edits come faster than a long list is made.
  if (!list.dataset.wired) {
    list.dataset.wired = "yes";
    list.addEventListener("toggle", () => renderFileList(editor));
  }
  if (!list.open) return;
  const items = editor.fileNames().map((name) => {
    const bytes = editor.fileBytes(name);
    const url = name.endsWith(".bmp") ? editor.thumbnail(name) : null;
    return element("li", { "data-listed": name },
      url ? element("img", { src: url, alt: "" }) : null,
      element("span", { class: "name", text: name }),
      ` ${bytes ? bytes.length : 0} bytes`,
      editor.raw.has(name) ? element("span", { class: "raw", text: " (its name is not UTF-8: shown escaped)" }) : null,
      editor.pending.has(name) ? " (unsaved)" : null);
  });
  replaceChildren(document.getElementById("files"), ...items);
}
