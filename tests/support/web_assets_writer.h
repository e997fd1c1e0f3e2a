// A web assets folder as packaging/web/web-assets.sh lays it out, with
// small stand-ins for the browser game and its page: enough for the
// publisher to make a whole folder from, in the tests and the benchmark.
#pragma once

#include <string>

namespace drusk::testing {

// The stand-in page template: the marks and links the publisher fills in
// or takes out, and the start of the page's own script.
extern const char standInPageTemplate[];
// The stand-in program's bytes (drusk.wasm; drusk.js is its half).
std::string standInProgram();

// Writes web/game/ under webDir (made when missing); returns webDir.
std::string writeWebAssets(const std::string& webDir);

}  // namespace drusk::testing
