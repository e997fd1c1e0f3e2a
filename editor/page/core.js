// The editor's WebAssembly core: the game's own reading of game.txt, the
// line-keeping save, the checker and the frame code. The castle's files
// live in its file system under /castle/, as beside the desktop program.

export const castleFolder = "/castle/";
export const frameWidth = 640;
export const frameHeight = 480;
const frameBytes = frameWidth * frameHeight * 4;
const scratchPicture = "/tmp/dropped-picture";
const scratchText = "/tmp/drawn-text";
export const outOfMemory = "the editor ran out of memory for this; nothing was changed";

// `options` go to the module as it is made (node hands it wasmBinary).
export async function openCore(base, options = {}) {
  const { default: createCore } = await import(`${base}drusk-edit-core.mjs`);
  const module = await createCore({
    locateFile: (name) => base + name,
    print: () => {},
    printErr: (text) => console.warn(text),
    ...options,
  });
  const encoder = new TextEncoder();
  // A string as NUL-terminated UTF-8 in the core's heap, which grows as it
  // must; the stack, a few megabytes, would overflow on a long message.
  const heapString = (text) => {
    const bytes = encoder.encode(text);
    const at = module._malloc(bytes.length + 1);
    if (!at) throw new RangeError(outOfMemory);
    module.HEAPU8.set(bytes, at);
    module.HEAPU8[at + bytes.length] = 0;
    return at;
  };
  const call = (name, ...args) => {
    const held = [];
    try {
      const values = args.map((a) => {
        if (typeof a === "number") return a;
        const at = heapString(a);
        held.push(at);
        return at;
      });
      const answer = module.ccall(name, "number", args.map(() => "number"), values);
      return module.UTF8ToString(answer);
    } finally {
      for (const at of held) module._free(at);
    }
  };
  // Every answer is JSON, a failure {ok: false, error} like the core's own.
  const json = (name, ...args) => {
    try {
      return JSON.parse(call(name, ...args));
    } catch (error) {
      const why = error instanceof RangeError ? outOfMemory : `the editor's core failed: ${error.message}`;
      return { ok: false, error: why, reason: why };
    }
  };
  // A new castle has no file yet, but game.txt must have its folder.
  module.FS.mkdirTree(castleFolder);
  return {
    // The module itself, for the tests' figures (its memory).
    module,
    writeFile(name, bytes) {
      const path = castleFolder + name;
      module.FS.mkdirTree(path.substring(0, path.lastIndexOf("/")));
      module.FS.writeFile(path, bytes);
    },
    readFile(name) {
      try {
        return module.FS.readFile(castleFolder + name);
      } catch {
        return null;
      }
    },
    removeFile(name) {
      try {
        module.FS.unlink(castleFolder + name);
      } catch {
        // not there: nothing to remove
      }
    },
    load: () => json("edit_load"),
    // Writes /castle/game.txt from the model; what changed, or an error.
    save: (model) => json("edit_save", JSON.stringify(model)),
    // The same game.txt written elsewhere: the editor's copy stays as it is.
    saveTo(model, path) {
      const answer = json("edit_save_to", JSON.stringify(model), path);
      if (answer.ok === false) return { error: answer.error };
      const bytes = module.FS.readFile(path);
      module.FS.unlink(path);
      return { bytes };
    },
    check: () => json("edit_check"),
    // The letters of typed text the game cannot draw, each with the
    // nearest ones it can: [{character, code, at, count, nearest}].
    lackingLetters(text) {
      const answer = json("edit_typed_text", text);
      return answer.ok === false ? [] : answer.lacking;
    },
    // Bytes of game.txt's kind as the game draws them, as text.
    drawnText(bytes) {
      module.FS.writeFile(scratchText, bytes);
      const answer = json("edit_drawn_text", scratchText);
      module.FS.unlink(scratchText);
      return answer.ok === false ? null : answer.text;
    },
    // A view's description as the game reads it.
    description: (column, row, facing) => json("edit_description", row, column, facing),
    lastError() {
      try {
        return call("edit_last_error");
      } catch (error) {
        return error.message;
      }
    },
    // The frame's pixels as a canvas takes them, copied out of the core.
    frame(column, row, facing, slot) {
      let at = 0;
      try {
        at = module.ccall("edit_frame", "number", ["number", "number", "number", "number"],
          [row, column, facing, slot]);
      } catch (error) {
        // The caption says why there is no frame (lastError).
        console.warn(`edit_frame: ${error.message}`);
      }
      if (!at) return null;
      return new Uint8ClampedArray(module.HEAPU8.subarray(at, at + frameBytes));
    },
    // A dropped picture as the 640 by 480 BMP the game reads: its bytes,
    // or the reason it could not be made.
    convertPicture(bytes, bits) {
      const outPath = scratchPicture + ".bmp";
      module.FS.writeFile(scratchPicture, bytes);
      const answer = json("edit_convert_picture", scratchPicture, outPath, bits);
      module.FS.unlink(scratchPicture);
      if (!answer.ok) return { reason: answer.reason ?? answer.error };
      const converted = module.FS.readFile(outPath);
      module.FS.unlink(outPath);
      return { bytes: converted };
    },
  };
}
