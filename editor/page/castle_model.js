// The castle as the editor holds it between two saves: the map, the start
// and the event records, in the shape the core reads and writes. Plain
// functions that change it in place; the page redraws after each.

export const columns = 6;
export const rows = 8;
export const eventSlots = 51;
// Facing numbers as the game counts them, and their letters in file names.
export const facingLetters = ["n", "w", "s", "e"];
export const facingNames = ["north", "west", "south", "east"];
// The order facings are shown in: clockwise from north.
export const facingOrder = [0, 3, 2, 1];
// The text panel holds this many whole characters per line and lines.
export const panelColumns = 79;
export const panelLines = 9;
export const lineBreak = "^";
export const anyKey = "_";

export function viewPath(column, row, facing) {
  return `img/${row}_${column}_${facingLetters[facing]}.bmp`;
}

export function isRoom(model, column, row) {
  return column >= 0 && column < columns && row >= 0 && row < rows && model.map[row][column] !== 0;
}

export function emptyModel() {
  return {
    present: false,
    map: Array.from({ length: rows }, () => new Array(columns).fill(0)),
    start: { column: 0, row: 0, facing: 0 },
    events: [],
  };
}

export function copyModel(model) {
  return structuredClone(model);
}

// A room made where there was none takes 1, as the sample's map does.
export function toggleRoom(model, column, row) {
  model.map[row][column] = model.map[row][column] === 0 ? 1 : 0;
}

export function setMapValue(model, column, row, value) {
  model.map[row][column] = value | 0;
}

// An event the file does not hold yet: the core writes it as a new record.
export const addedRecord = -1;

export function newEvent(column, row, facing) {
  return { from: addedRecord, column, row, facing, key: anyKey, sound: "-", text: "", fatal: false };
}

// A new record goes after the last one, so it wins over none of those
// before it; false when every slot is taken.
export function addEvent(model, column, row, facing) {
  if (model.events.length >= eventSlots) return -1;
  model.events.push(newEvent(column, row, facing));
  return model.events.length - 1;
}

export function removeEvent(model, slot) {
  model.events.splice(slot, 1);
}

function sameCellAndFacing(a, b) {
  return a.column === b.column && a.row === b.row && a.facing === b.facing;
}

// Only the events of the same cell and facing compete, so an event trades
// places with the nearest of those before (-1) or after (+1) it; records of
// other cells between them keep their slots and their lines. The slot it
// ends in, or the same slot when it cannot move.
export function moveEvent(model, slot, direction) {
  const event = model.events[slot];
  for (let other = slot + direction; other >= 0 && other < model.events.length; other += direction) {
    if (sameCellAndFacing(model.events[other], event)) {
      model.events[slot] = model.events[other];
      model.events[other] = event;
      return other;
    }
  }
  return slot;
}

// The slots of the cell's events by facing, each list in slot order.
export function eventsOfCell(model, column, row) {
  const byFacing = [[], [], [], []];
  model.events.forEach((event, slot) => {
    if (event.column === column && event.row === row && event.facing >= 0 && event.facing < 4) {
      byFacing[event.facing].push(slot);
    }
  });
  return byFacing;
}

// What the panel shows of a text: its lines, and what does not fit.
export function measureText(text) {
  const lines = text.split(lineBreak);
  const longest = Math.max(...lines.map((line) => line.length));
  return {
    lines: lines.length,
    longest,
    tooWide: lines.map((line, i) => (line.length > panelColumns ? i + 1 : 0)).filter((n) => n > 0),
    tooMany: lines.length > panelLines,
  };
}

// What a key does in the game, said where it would surprise the author; an
// empty list for a key that works as meant.
export function keyWarnings(key, fatal) {
  const said = [];
  if (key === anyKey) return said;
  if (key === "") {
    said.push("An empty key fires only on the first frame of play, before any key is pressed.");
    return said;
  }
  if (key.trim() !== key) said.push("Spaces belong to the key: \"_ \" is not \"_\" and never fires.");
  if (/[A-Z]/.test(key)) said.push("Keys are compared lower case: a capital letter never fires. Write it lower case.");
  if ([...key].length > 1 && key.trim() !== anyKey) {
    said.push("A key is one character (or _ for any key): a longer key never fires.");
  }
  if (key.includes(",")) said.push("A comma ends the field: the key cannot hold one.");
  if (key.endsWith("%") && !fatal) said.push("A key ending in % is read as fatal: tick Fatal, or choose another key.");
  return said;
}

export function soundWarnings(sound, sounds) {
  const said = [];
  if (sound.includes(",")) said.push("A comma ends the field: the sound's name cannot hold one.");
  if (sound !== "-" && sound !== "" && !sounds.includes(sound)) said.push(`sfx/${sound}.ogg is not in the castle.`);
  return said;
}
