// The form of the chosen event: every field of its record, the key rules
// said where a key would not do what the author means, and the text's
// lines counted against the panel.
import {
  anyKey, facingNames, keyWarnings, lineBreak, measureText, moveEvent, panelColumns, panelLines, removeEvent,
  soundWarnings,
} from "./castle_model.js";
import { takeSound } from "./files_view.js";
import { dropTarget, element, replaceChildren } from "./ui.js";

const keyRules = `One lower-case character the player presses; ${anyKey} for any key (and on arrival). ` +
  "Fatal ends the game (written as % after the key in game.txt).";
const noSound = "-";

function warnings(list) {
  return list.map((text) => element("p", { class: "warning", text }));
}

// The letters of a field the game cannot draw, each named with where it is
// and the nearest letters offered as one-click replacements; a field
// holding one is not written to game.txt until it is replaced.
function lackingLetters(editor, input, what, take) {
  const holder = element("div", { "data-lacking": what, "aria-live": "polite" });
  const replaceAll = (letter, replacement) => {
    input.value = input.value.split(letter).join(replacement);
    take(input.value);
  };
  const update = () => {
    const value = input.value;
    replaceChildren(holder, ...editor.core.lackingLetters(value).map((letter) => {
      const where = [...value.slice(0, letter.at)].length + 1;
      const times = letter.count > 1 ? `, ${letter.count} times` : "";
      const choices = letter.nearest.length
        ? letter.nearest.map((nearest) => element("button", {
          type: "button", text: `Use “${nearest}”`, "data-replacement": nearest,
          title: `Replace every “${letter.character}” of the ${what} with “${nearest}”`,
          onclick: () => replaceAll(letter.character, nearest),
        }))
        : [element("button", { type: "button", text: "Remove it", "data-replacement": "",
          onclick: () => replaceAll(letter.character, "") })];
      return element("div", { class: "lacking", "data-letter": letter.character },
        element("p", { class: "warning", text: `The game cannot draw “${letter.character}” (${letter.code}), ` +
          `in the ${what} at character ${where}${times}: code page 437 has no such letter, ` +
          `so game.txt is not changed until it is replaced.` }),
        element("div", { class: "row" }, ...choices));
    }));
  };
  update();
  return { holder, update };
}

function textCount(text) {
  const measured = measureText(text);
  const over = measured.tooWide.length > 0 || measured.tooMany;
  const parts = [`${measured.lines} of ${panelLines} lines, the longest ${measured.longest} of ${panelColumns} characters`];
  if (measured.tooWide.length) parts.push(`line ${measured.tooWide.join(", ")} is cut at the right edge`);
  if (measured.tooMany) parts.push(`lines after the ${panelLines}th are not seen`);
  return element("p", { class: `count${over ? " over" : ""}`, id: "text-count", text: parts.join("; ") });
}

function soundChoice(editor, event, changed) {
  const sounds = editor.sounds();
  const select = element("select", { id: "event-sound" },
    element("option", { value: noSound, text: event.fatal ? "- (die, the default for a fatal event)" : "- (none)" }),
    element("option", { value: "", text: "(empty: nothing, even when fatal)" }),
    ...sounds.map((name) => element("option", { value: name, text: name })));
  if (![noSound, "", ...sounds].includes(event.sound)) {
    select.append(element("option", { value: event.sound, text: `${event.sound} (missing)` }));
  }
  select.value = event.sound;
  select.addEventListener("change", () => {
    event.sound = select.value;
    changed();
  });
  const heard = event.sound === noSound ? (event.fatal ? "die" : "") : event.sound;
  const play = element("button", {
    type: "button", text: "▶ Play", disabled: !sounds.includes(heard),
    onclick: () => editor.playSound(heard),
  });
  const drop = dropTarget(element("span", { class: "drop inline", text: "or drop an OGG here" }), "audio/ogg,.ogg",
    (file) => takeSound(editor, file, (name) => {
      event.sound = name;
      editor.edited();
    }));
  return element("div", { class: "row" }, select, play, drop);
}

export function renderEventForm(editor) {
  const holder = document.getElementById("event-form");
  const slot = editor.selection.slot;
  const event = editor.model.events[slot];
  if (!event) {
    replaceChildren(holder);
    return;
  }
  // Typing keeps the form: only the counts and warnings are redrawn.
  const changed = () => {
    editor.edited({ keepForm: true });
    replaceChildren(keyNotes, ...warnings(keyWarnings(event.key, event.fatal)));
    replaceChildren(soundNotes, ...warnings(soundWarnings(event.sound, editor.sounds())));
    countHolder.replaceChildren(textCount(event.text));
    keyLetters.update();
    textLetters.update();
  };
  const facing = element("select", { id: "event-facing" },
    ...facingNames.map((name, i) => element("option", { value: i, text: name })));
  facing.value = String(event.facing);
  facing.addEventListener("change", () => {
    event.facing = Number(facing.value);
    editor.select({ facing: event.facing });
    editor.edited();
  });
  const key = element("input", { type: "text", id: "event-key", value: event.key, maxlength: 8, spellcheck: "false" });
  const takeKey = () => {
    event.key = key.value;
    changed();
  };
  key.addEventListener("input", takeKey);
  const fatal = element("input", { type: "checkbox", id: "event-fatal" });
  fatal.checked = event.fatal;
  fatal.addEventListener("change", () => {
    event.fatal = fatal.checked;
    changed();
  });
  const text = element("textarea", { id: "event-text", rows: 4, spellcheck: "false" });
  text.value = event.text;
  // A line end would end the record: Enter, and line ends pasted in, are
  // the panel's line break.
  text.addEventListener("keydown", (e) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    text.setRangeText(lineBreak, text.selectionStart, text.selectionEnd, "end");
    text.dispatchEvent(new Event("input"));
  });
  const takeText = () => {
    if (/[\r\n]/.test(text.value)) text.value = text.value.replace(/\r\n|\r|\n/g, lineBreak);
    // A letter typed as a base and a combining mark is the one letter the
    // code page may have.
    if (text.value !== text.value.normalize("NFC")) text.value = text.value.normalize("NFC");
    event.text = text.value;
    changed();
  };
  text.addEventListener("input", takeText);
  const keyLetters = lackingLetters(editor, key, "key", takeKey);
  const textLetters = lackingLetters(editor, text, "text", takeText);
  const keyNotes = element("div", {}, ...warnings(keyWarnings(event.key, event.fatal)));
  const soundNotes = element("div", {}, ...warnings(soundWarnings(event.sound, editor.sounds())));
  const countHolder = element("div", {}, textCount(event.text));
  // A message line too long to keep whole is shown as the game keeps it:
  // saved as it is unless its text is changed.
  const cutNote = event.textCut
    ? warnings([`This message line is ${event.textBytes} bytes; shown is what the game keeps of it. ` +
      "It stays whole unless you change the text, which then replaces the whole line."])
    : [];
  const move = (direction) => {
    editor.select({ slot: moveEvent(editor.model, slot, direction) });
    editor.edited();
  };
  replaceChildren(holder,
    element("h3", { text: `Event in slot ${slot}` }),
    element("div", { class: "row" },
      element("button", { type: "button", text: "▲ Earlier", title: "Wins over the events after it", onclick: () => move(-1) }),
      element("button", { type: "button", text: "▼ Later", onclick: () => move(1) }),
      element("button", {
        type: "button", text: "Remove",
        onclick: () => {
          removeEvent(editor.model, slot);
          editor.select({ slot: -1 });
          editor.edited();
        },
      })),
    element("label", { for: "event-facing", text: "Facing" }), facing,
    element("label", { for: "event-key", text: "Key" }),
    element("div", { class: "row" }, key,
      element("label", { class: "inline" }, fatal, " Fatal: ends the game")),
    element("p", { class: "rules", text: keyRules }), keyNotes, keyLetters.holder,
    element("label", { for: "event-sound", text: "Sound (sfx/NAME.ogg)" }), soundChoice(editor, event, changed), soundNotes,
    element("label", { for: "event-text", text: `Text (${lineBreak} starts a new line)` }), ...cutNote, text,
    textLetters.holder, countHolder);
}
