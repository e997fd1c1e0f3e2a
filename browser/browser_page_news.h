// The page's side of the player news: what the game tells is handed to the
// page's script (its text under the picture, its touch controls), and the
// page's touch controls hand keys back as the keyboard's own codes.
#pragma once

namespace drusk {

// Listens while the browser screen is open.
void startPageNews();
void stopPageNews();

}  // namespace drusk
