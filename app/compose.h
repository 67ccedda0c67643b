// Places the loaded image on the black 256 x 192 canvas and makes the canvas
// the image's content.
#pragma once

#include "png/image.h"

namespace app {

inline constexpr int32_t kCanvasWidth = 256;
inline constexpr int32_t kCanvasHeight = 192;

// Horizontal position of an image of width w: (256 - w) / 2, truncated toward zero.
constexpr int32_t CanvasLeft(int32_t w) {
  return (kCanvasWidth - w) / 2;
}

// Only an image's top kCanvasHeight rows can land on the canvas: sets the
// image to store just those when it loads. Call before loading; the load
// still reads and checks the whole file, so it fails exactly as before.
void LimitDecodeToCanvas(png::TPNGObject& image);

// Draws image on a black canvas and makes target (which may be image itself)
// hold the canvas.
void DrawCanvasFrom(png::TPNGObject& image, png::TPNGObject& target);

void ComposeOntoCanvas(png::TPNGObject& image);

}  // namespace app
