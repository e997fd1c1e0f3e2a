// Whether the program may start threads of its own. The browser build runs
// on the page's one thread: threads there need shared memory, which a page
// only gets with special headers from its host, and plain static hosting
// sends none. Each layer asks this in one place and does its threads' work
// on the calling thread instead (HACKING.md says where).
#pragma once

namespace drusk {

#if defined(__EMSCRIPTEN__)
inline constexpr bool ownThreads = false;
#else
inline constexpr bool ownThreads = true;
#endif

}  // namespace drusk
