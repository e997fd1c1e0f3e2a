// Files changed on the disk since the page read them: by a text editor, a
// script or another tab. Their saves are refused by the server, so the
// page holds the author's edits and says, in words, what changed; the
// author then takes the disk's version (dropping the page's edits to that
// file) or keeps the edits as a downloaded copy, so both versions exist.
import { element, replaceChildren } from "./ui.js";

const gameFile = "game.txt";
// How much of a changed game.txt is quoted: the lines that differ, each cut
// to what fits a sentence.
const quotedLines = 4;
const quotedCharacters = 90;
const copySuffix = " (my edits)";

function lines(text) {
  return text.split("\n").map((line) => line.replace(/\r$/, ""));
}

function quoted(line) {
  const shown = line.length > quotedCharacters ? `${line.slice(0, quotedCharacters)}…` : line;
  return `“${shown}”`;
}

// The lines of `now` that differ from `then`, found by setting aside the
// lines both begin and end with; plain words, a few lines at most.
export function changedLinesSaid(then, now) {
  const before = lines(then);
  const after = lines(now);
  let first = 0;
  while (first < before.length && first < after.length && before[first] === after[first]) ++first;
  let endBefore = before.length;
  let endAfter = after.length;
  while (endBefore > first && endAfter > first && before[endBefore - 1] === after[endAfter - 1]) {
    --endBefore;
    --endAfter;
  }
  const side = (list, from, to) => {
    if (to <= from) return "nothing";
    const shown = list.slice(from, Math.min(to, from + quotedLines)).map((line, i) => `line ${from + i + 1} ${quoted(line)}`);
    const more = to - from - shown.length;
    return shown.join("; ") + (more > 0 ? `; and ${more} more line${more === 1 ? "" : "s"}` : "");
  };
  return `On the disk now: ${side(after, first, endAfter)}. When this page read it: ${side(before, first, endBefore)}.`;
}

function sizeSaid(bytes) {
  return `${bytes.length.toLocaleString("en")} bytes`;
}

// What changed, in a sentence or two.
function changeSaid(editor, name, conflict) {
  const then = editor.disk.get(name) ?? null;
  const now = conflict.bytes;
  if (!now) {
    return then ? `${name} was removed from the castle folder since this page read it.`
      : `${name} is gone from the castle folder again.`;
  }
  if (!then) return `${name} was made in the castle folder since this page looked (${sizeSaid(now)}).`;
  const head = `${name} was changed on the disk since this page read it.`;
  if (name !== gameFile) {
    // Views are all of one size: the same size says little, so it is said so.
    return then.length === now.length ? `${head} It has other bytes of the same size (${sizeSaid(now)}).`
      : `${head} It was ${sizeSaid(then)}, now ${sizeSaid(now)}.`;
  }
  const drawn = (bytes) => editor.core.drawnText(bytes) ?? new TextDecoder("latin1").decode(bytes);
  return `${head} ${changedLinesSaid(drawn(then), drawn(now))}`;
}

// "game (my edits).txt": the file's own name, so the copy sits beside it
// in the author's mind.
export function copyName(name) {
  const base = name.slice(name.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  return dot > 0 ? `${base.slice(0, dot)}${copySuffix}${base.slice(dot)}` : `${base}${copySuffix}`;
}

function download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const link = element("a", { href: url, download: name, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  // The download has its own copy once it started.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

function conflictItem(editor, name, conflict) {
  const edited = editor.editedBytes(name);
  return element("li", { "data-conflict": name },
    element("p", { class: "said", text: `${changeSaid(editor, name, conflict)} ` +
      "Your edits to it in this page are not saved, so nothing of either is lost." }),
    conflict.copied ? element("p", { class: "hint", text: `Your edits are in your downloads as “${conflict.copied}”.` }) : null,
    element("div", { class: "row" },
      element("button", {
        type: "button",
        class: "reload",
        text: `Reload ${name} from the disk`,
        title: "Take the version on the disk; your edits to this file in the page are dropped",
        onclick: () => {
          const sure = window.confirm(`Reload ${name} from the disk? Your edits to it in this page are dropped.`);
          if (sure) editor.reloadFromDisk(name);
        },
      }),
      element("button", {
        type: "button",
        class: "copy",
        text: "Save my edits as a copy",
        disabled: !edited,
        title: "Download the file as you edited it, under another name",
        onclick: () => {
          const named = copyName(name);
          download(named, edited);
          conflict.copied = named;
          renderConflicts(editor);
        },
      })));
}

export function renderConflicts(editor) {
  const holder = document.getElementById("conflicts");
  holder.hidden = editor.conflicts.size === 0;
  if (holder.hidden) {
    replaceChildren(holder);
    return;
  }
  replaceChildren(holder,
    element("h2", { text: "Changed on the disk" }),
    element("ul", {}, ...[...editor.conflicts].map(([name, conflict]) => conflictItem(editor, name, conflict))));
}
