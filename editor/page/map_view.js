// The 6 by 8 map: each cell's map value, its four views (✕ where the
// picture is missing), the start, and the cells the checker has something
// to say about.
import { columns, facingLetters, facingNames, facingOrder, rows, toggleRoom, viewPath } from "./castle_model.js";
import { element, replaceChildren } from "./ui.js";

const startArrows = ["▲", "◀", "▼", "▶"];

function thumb(editor, column, row, facing) {
  const name = viewPath(column, row, facing);
  const url = editor.thumbnail(name);
  const title = `${name}${url ? "" : " is missing"}`;
  if (!url) return element("span", { class: "thumb missing", title, text: "✕" });
  return element("span", { class: "thumb", title }, element("img", { src: url, alt: facingLetters[facing] }));
}

function cellsWithFindings(editor) {
  const flagged = new Set();
  for (const finding of editor.findings?.findings ?? []) {
    const match = /^img\/(\d)_(\d)_[nwse]\.bmp$/.exec(finding.file);
    if (match) flagged.add(`${match[2]},${match[1]}`);
  }
  return flagged;
}

function cell(editor, column, row, flagged) {
  const value = editor.model.map[row][column];
  const { selection, model } = editor;
  const chosen = selection.column === column && selection.row === row;
  const start = model.start.column === column && model.start.row === row;
  const classes = ["cell", value !== 0 && "room", chosen && "chosen", flagged && "flagged"].filter(Boolean);
  const button = element("button", {
    type: "button",
    class: classes.join(" "),
    "data-column": column,
    "data-row": row,
    role: "gridcell",
    "aria-selected": chosen ? "true" : "false",
    title: `column ${column}, row ${row}${value !== 0 ? `: a room, map value ${value}` : ": no room"}` +
      `${start ? ", the start" : ""}. Double-click to ${value !== 0 ? "remove the room" : "add a room"}.`,
    onclick: () => editor.select({ column, row, slot: -1 }),
    ondblclick: () => {
      toggleRoom(model, column, row);
      editor.select({ column, row, slot: -1 });
      editor.edited();
    },
  });
  if (value !== 0) {
    button.append(element("span", { class: "value", text: String(value) }));
    button.append(element("span", { class: "thumbs" }, ...facingOrder.map((f) => thumb(editor, column, row, f))));
  }
  if (start) button.append(element("span", { class: "start", text: startArrows[model.start.facing & 3] }));
  return button;
}

export function renderMap(editor) {
  const flagged = cellsWithFindings(editor);
  const cells = [];
  for (let row = 0; row < rows; ++row) {
    for (let column = 0; column < columns; ++column) cells.push(cell(editor, column, row, flagged.has(`${column},${row}`)));
  }
  replaceChildren(document.getElementById("map"), ...cells);
}

let startWired = false;

export function renderStart(editor) {
  const start = editor.model.start;
  const columnInput = document.getElementById("start-column");
  const rowInput = document.getElementById("start-row");
  const facing = document.getElementById("start-facing");
  if (!startWired) {
    startWired = true;
    facing.append(...facingNames.map((name, i) => element("option", { value: i, text: name })));
    const update = () => {
      editor.model.start.column = Number(columnInput.value) | 0;
      editor.model.start.row = Number(rowInput.value) | 0;
      editor.model.start.facing = Number(facing.value) | 0;
      editor.edited();
    };
    for (const input of [columnInput, rowInput, facing]) input.addEventListener("change", update);
    document.getElementById("start-here").addEventListener("click", () => {
      Object.assign(editor.model.start, {
        column: editor.selection.column, row: editor.selection.row, facing: editor.selection.facing,
      });
      editor.edited();
    });
  }
  columnInput.value = start.column;
  rowInput.value = start.row;
  facing.value = String(start.facing);
}
