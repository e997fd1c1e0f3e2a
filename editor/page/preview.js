// The frame the player sees at the chosen cell and facing: on arrival, or
// when pressing the chosen event's key. Composed by the game's own frame
// code in the core.
import { facingNames } from "./castle_model.js";
import { frameHeight, frameWidth } from "./core.js";

export function showPreview(editor) {
  const { column, row, facing, slot } = editor.selection;
  const canvas = document.getElementById("preview");
  const event = editor.model.events[slot];
  const usedSlot = event && event.column === column && event.row === row && event.facing === facing ? slot : -1;
  const pixels = editor.core.frame(column, row, facing, usedSlot);
  const caption = document.getElementById("preview-caption");
  const where = `column ${column}, row ${row}, facing ${facingNames[facing]}`;
  if (!pixels) {
    caption.textContent = `${where}: no frame (${editor.core.lastError()})`;
    return;
  }
  canvas.getContext("2d").putImageData(new ImageData(pixels, frameWidth, frameHeight), 0, 0);
  caption.textContent = usedSlot < 0 ? `${where}, on arrival`
    : `${where}, pressing the key of the event in slot ${usedSlot}`;
  canvas.dataset.shown = `${column},${row},${facing},${usedSlot}`;
}
