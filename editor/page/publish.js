// "Publish": the server writes the castle, as saved in its folder, for the
// web (a folder to put on a site, a zip for game hosts and one HTML file)
// beside the castle folder, and the page says where, or why it could not.
import { element, replaceChildren } from "./ui.js";

const publishing = "Publishing the castle as saved in its folder…";

function said(holder, ...children) {
  holder.hidden = false;
  replaceChildren(holder, ...children);
}

// Where each of the three went, as text a person can copy.
function written(answer) {
  const places = [["The folder for a web site", answer.folder], ["The zip for game hosts", answer.zip],
    ["The single HTML file", answer.singleFile]];
  return element("dl", {}, ...places.flatMap(([what, where]) => [
    element("dt", { text: what }), element("dd", {}, element("code", { text: where ?? "(not said)" }))]));
}

export async function publish(unsaved) {
  const button = document.getElementById("publish");
  const holder = document.getElementById("publish-result");
  button.disabled = true;
  const note = unsaved ? element("p", { class: "warning", text: "Your unsaved changes are not in it: save first to publish them." }) : null;
  said(holder, element("p", { text: publishing }), element("progress", { "aria-label": "publishing" }), note);
  try {
    const response = await fetch("api/publish", { method: "POST" });
    if (!response.ok) {
      const reason = (await response.text()).trim();
      said(holder, element("p", { class: "failed", text: `Publishing failed: ${reason || `HTTP ${response.status}`}` }), note);
      return;
    }
    const answer = await response.json();
    said(holder, element("p", { text: "Published. Written:" }), written(answer), note);
  } catch (error) {
    said(holder, element("p", { class: "failed", text: `Publishing failed: ${error.message}` }), note);
  } finally {
    button.disabled = false;
  }
}
