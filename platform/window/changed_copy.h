// changed_copy.h: copying a frame into a buffer that already holds the last one.
//
// The window surface keeps the frame shown last, and from one frame to the next most of the
// demo's frame (the black around the character) stays as it was. Writing only the bytes that
// differ spares the copy most of its stores, and the window system is then handed only the
// rectangle that changed. Both buffers are read in full, so the result never depends on what
// the caller believes the surface holds.
#pragma once

#include <cstdint>

namespace window {

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // [left, right) x [top, bottom)
    bool Empty() const { return right <= left || bottom <= top; }
};

// Makes the `width` x `height` pixels of `dest` equal to those of `source` (rows `pitch` bytes
// apart, `bytesPerPixel` 1 to 4) and returns a rectangle that holds every pixel that differed;
// empty when none did. Afterwards the two are the same bytes, alpha or padding bits included.
PixelRect CopyChanged(const void* source, int sourcePitch, void* dest, int destPitch, int width,
                      int height, int bytesPerPixel);

}  // namespace window
