// The browser's picture loading, as the rest of the back end sees it: the
// pictures the page has streamed in meanwhile are decoded in the game's
// waits, one per wait so that a key is never held up for long.
#pragma once

namespace drusk {

// Decodes one picture whose bytes have arrived since it was queued; false
// when none has.
bool decodeOneArrivedPicture();

}  // namespace drusk
