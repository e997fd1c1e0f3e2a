// The checker's findings beside the form; a click chooses what a finding
// names: the event of its line, the view or cell of its picture, the file.
import { facingLetters } from "./castle_model.js";
import { element, replaceChildren } from "./ui.js";

const viewName = /^img\/(\d+)_(\d+)_([nwse])\.bmp$/;

// The event slot whose record holds the line, or -1.
function slotOfLine(editor, line) {
  const named = editor.model.events.findIndex((event) => event.line === line);
  if (named >= 0) return named;
  return editor.model.events.findIndex((event) => event.lines && line >= event.lines[0] && line <= event.lines[1]);
}

export function selectionFor(editor, finding) {
  const view = viewName.exec(finding.file);
  if (view) return { row: Number(view[1]), column: Number(view[2]), facing: facingLetters.indexOf(view[3]), slot: -1 };
  if (finding.file === "game.txt" && finding.line) {
    const slot = slotOfLine(editor, finding.line);
    if (slot >= 0) {
      const event = editor.model.events[slot];
      if (event.column >= 0 && event.column < 6 && event.row >= 0 && event.row < 8) {
        return { column: event.column, row: event.row, facing: event.facing & 3, slot };
      }
    }
  }
  return null;
}

function showFile(name) {
  const target = document.querySelector(`[data-file="${CSS.escape(name)}"]`);
  if (!target) return;
  target.scrollIntoView({ block: "nearest" });
  target.classList.add("over");
  setTimeout(() => target.classList.remove("over"), 1200);
}

function item(editor, finding) {
  const where = finding.line ? `${finding.file}:${finding.line}` : finding.file;
  return element("li", {
    onclick: () => {
      const selection = selectionFor(editor, finding);
      if (selection) editor.select(selection);
      else showFile(finding.file);
    },
  },
  element("span", { class: finding.severity, text: finding.severity }), ` ${where}: ${finding.text}`,
  finding.help ? element("span", { class: "help", text: finding.help }) : null);
}

export function renderFindings(editor) {
  let report = editor.findings ?? { findings: [], errors: 0, warnings: 0 };
  // A castle that cannot be checked at all (no game.txt yet) says why.
  if (report.ok === false) {
    report = { findings: [{ file: "game.txt", line: 0, severity: "note", text: report.error, help: report.help }],
      errors: 0, warnings: 0 };
  }
  document.getElementById("findings-summary").textContent =
    `(${report.errors} error${report.errors === 1 ? "" : "s"}, ${report.warnings} warning${report.warnings === 1 ? "" : "s"})`;
  replaceChildren(document.getElementById("findings"), ...report.findings.map((finding) => item(editor, finding)));
}
