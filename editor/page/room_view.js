// The chosen cell: its map value, its four views (drop a picture on one),
// and its events by facing in slot order, the first of a facing winning.
import {
  addEvent, eventSlots, eventsOfCell, facingNames, facingOrder, isRoom, lineBreak, setMapValue, toggleRoom, viewPath,
} from "./castle_model.js";
import { renderEventForm } from "./event_form.js";
import { takePicture } from "./files_view.js";
import { dropTarget, element, replaceChildren } from "./ui.js";

function viewDrop(editor, column, row, facing) {
  const name = viewPath(column, row, facing);
  const url = editor.thumbnail(name);
  const chosen = editor.selection.facing === facing;
  const box = element("div", {
    class: `drop${url ? "" : " missing"}${chosen ? " over-chosen" : ""}`,
    "data-view": name,
    onclick: () => {
      if (editor.selection.facing !== facing || editor.selection.slot !== -1) editor.select({ facing, slot: -1 });
    },
  },
  element("div", { class: "name" },
    element("strong", { text: facingNames[facing] }), ` ${name}${chosen ? " (previewed)" : ""}`),
  url ? element("img", { src: url, alt: `the ${facingNames[facing]} view` })
    : element("div", { class: "missing-note", text: "missing: drop a picture here" }));
  return dropTarget(box, "image/bmp,image/png,image/jpeg,.bmp,.png,.jpg,.jpeg", (file) => takePicture(editor, name, file));
}

// What a player who hears the game is told of the view: saved beside the
// picture as it is typed, as UTF-8 text, which the game reads as it is.
function descriptionField(editor, column, row, facing) {
  const described = editor.core.description(column, row, facing);
  if (described.ok === false) return element("p", { class: "warning", text: described.error });
  const count = element("span", { class: "count" });
  const showCount = (characters) => {
    count.textContent = `${characters} of ${described.longest} characters`;
    count.classList.toggle("over", characters > described.longest);
  };
  const box = element("textarea", {
    rows: 3,
    "data-description": described.name,
    "aria-label": `Description of the ${facingNames[facing]} view`,
    placeholder: "What this view shows, in words, for players who hear the game",
    oninput: (event) => {
      const text = event.target.value;
      showCount([...text.trim().replace(/\s+/g, " ")].length);
      editor.putText(described.name, text.trim() === "" && !described.present ? null : `${text}\n`);
    },
  });
  box.value = described.text;
  showCount(described.characters);
  return element("label", { class: "description" },
    element("span", { text: `Description (${described.name})` }), box, count);
}

function summary(event) {
  const text = event.text.split(lineBreak).join(" / ");
  return `key ${event.key === "" ? "(empty)" : `"${event.key}"`}, sound ${event.sound === "" ? "(none)" : event.sound}: ${text}`;
}

function eventList(editor, column, row) {
  const byFacing = eventsOfCell(editor.model, column, row);
  const full = editor.model.events.length >= eventSlots;
  return facingOrder.map((facing) => {
    const slots = byFacing[facing];
    const add = element("button", {
      type: "button",
      disabled: full,
      title: full ? `All ${eventSlots} event slots are taken` : "A new event after the last one",
      text: "Add event",
      onclick: () => {
        const slot = addEvent(editor.model, column, row, facing);
        editor.select({ facing, slot });
        editor.edited();
      },
    });
    const items = slots.map((slot) => element("li", {
      class: editor.selection.slot === slot ? "chosen" : "",
      "data-slot": slot,
      onclick: () => editor.select({ facing, slot }),
    },
    element("span", { class: "slot", text: `slot ${slot}` }),
    editor.model.events[slot].fatal ? element("span", { class: "fatal", text: "fatal" }) : null,
    element("span", { class: "summary", text: summary(editor.model.events[slot]) })));
    return element("div", { class: "facing-events" },
      element("h3", {}, `Facing ${facingNames[facing]}`, add),
      items.length ? element("ol", {}, ...items) : element("p", { class: "hint", text: "no events" }));
  });
}

export function renderRoom(editor, options = {}) {
  const { column, row } = editor.selection;
  const room = isRoom(editor.model, column, row);
  const heading = document.getElementById("room-heading");
  heading.textContent = `Column ${column}, row ${row}: ${room ? "a room" : "no room"}`;
  const value = element("input", {
    type: "number", step: 1, value: editor.model.map[row][column], id: "map-value",
    onchange: (event) => {
      setMapValue(editor.model, column, row, Number(event.target.value));
      editor.edited();
    },
  });
  const toggle = element("button", {
    type: "button",
    id: "toggle-room",
    text: room ? "Remove the room" : "Add a room here",
    onclick: () => {
      toggleRoom(editor.model, column, row);
      editor.edited();
    },
  });
  const parts = [element("div", { class: "row" }, element("label", {}, "Map value ", value), toggle,
    element("span", { class: "hint", text: "0 is no room; any other number is a room" }))];
  if (room) {
    parts.push(element("div", { class: "views" }, ...facingOrder.map((f) => element("div", { class: "view" },
      viewDrop(editor, column, row, f), descriptionField(editor, column, row, f)))));
    parts.push(element("div", { class: "events" }, ...eventList(editor, column, row)));
  }
  const orphans = eventsOfCell(editor.model, column, row).flat();
  if (!room && orphans.length > 0) {
    parts.push(element("p", { class: "warning", text: `${orphans.length} event(s) belong to this cell, which is no room.` }));
    parts.push(element("div", { class: "events" }, ...eventList(editor, column, row)));
  }
  replaceChildren(document.getElementById("room"), ...parts);
  if (!options.keepForm) renderEventForm(editor);
}
