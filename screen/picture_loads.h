// Loading many pictures at once: the caller goes on while the pictures are
// decoded on the other processor cores, and waits for them all before
// anything draws one. Without threads of our own each picture is decoded as
// it is queued.
#pragma once

#include <cstdint>
#include <string>

#include "screen/image.h"

namespace drusk {

// A new width by height image that will hold the picture of the file
// `name` as createImage followed by loadBitmap would. Returned at once; the
// image, header and pixels alike, is not to be looked at before
// waitForPictureLoads, as the decoding thread writes all of it. Null where
// createImage gives null.
Image* queuePictureLoad(const std::string& name, int32_t width, int32_t height);

// Returns when every queued picture is in its image; the calling thread
// decodes pictures itself while any are waiting. A stop request is served
// between pictures.
void waitForPictureLoads();

// Returns when `image`, which queuePictureLoad gave, may be looked at; null
// returns at once. Where pictures are decoded beside the game that is when
// they all are, as waitForPictureLoads; where they arrive one by one over
// the network (the browser build), when this one has.
void waitForPicture(const Image* image);

// Lets waitForPictureLoads look for a stop request now rather than when
// the pictures in hand are done.
void wakePictureLoadWaiter();

// Drops the pictures not yet begun (their images stay unloaded, not to be
// drawn) and ends the decoding threads once the ones in hand are done.
// Runs by itself when the program ends.
void stopPictureLoads();

}  // namespace drusk
