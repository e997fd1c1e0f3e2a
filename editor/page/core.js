// The editor's WebAssembly core: the game's own reading of game.txt, the
// line-keeping save, the checker and the frame code. The castle's files
// live in its file system under /castle/, as beside the desktop program.

export const castleFolder = "/castle/";
export const frameWidth = 640;
export const frameHeight = 480;
const frameBytes = frameWidth * frameHeight * 4;
const scratchPicture = "/tmp/dropped-picture";

export async function openCore(base) {
  const { default: createCore } = await import(`${base}drusk-edit-core.mjs`);
  const module = await createCore({
    locateFile: (name) => base + name,
    print: () => {},
    printErr: (text) => console.warn(text),
  });
  const call = (name, ...args) => {
    const types = args.map((a) => (typeof a === "number" ? "number" : "string"));
    return module.ccall(name, "string", types, args);
  };
  const json = (name, ...args) => JSON.parse(call(name, ...args));
  // A new castle has no file yet, but game.txt must have its folder.
  module.FS.mkdirTree(castleFolder);
  return {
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
    lastError: () => call("edit_last_error"),
    // The frame's pixels as a canvas takes them, copied out of the core.
    frame(column, row, facing, slot) {
      const at = module.ccall("edit_frame", "number", ["number", "number", "number", "number"],
        [row, column, facing, slot]);
      if (!at) return null;
      return new Uint8ClampedArray(module.HEAPU8.subarray(at, at + frameBytes));
    },
    // A dropped picture as the 640 by 480 BMP the game reads: its bytes,
    // or the reason it could not be made.
    convertPicture(bytes, bits) {
      const outPath = scratchPicture + ".bmp";
      module.FS.writeFile(scratchPicture, bytes);
      const answer = JSON.parse(module.ccall("edit_convert_picture", "string", ["string", "string", "number"],
        [scratchPicture, outPath, bits]));
      module.FS.unlink(scratchPicture);
      if (!answer.ok) return { reason: answer.reason };
      const converted = module.FS.readFile(outPath);
      module.FS.unlink(outPath);
      return { bytes: converted };
    },
  };
}
