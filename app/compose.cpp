#include "app/compose.h"

#include "platform/bitmap.h"

namespace app {

void LimitDecodeToCanvas(png::TPNGObject& image) {
  // The image's top row lands on the canvas's top row.
  image.DecodeRowLimit = static_cast<uint32_t>(kCanvasHeight);
}

void DrawCanvasFrom(png::TPNGObject& image, png::TPNGObject& target) {
  platform::TBitmap canvas;
  // Format first: the bitmap is then made once, at its final format.
  canvas.SetPixelFormat(platform::pf24bit);
  canvas.SetSize(kCanvasWidth, kCanvasHeight);
  canvas.Canvas().Brush.Color = platform::clBlack;
  canvas.Canvas().FillRect(platform::TRect{0, 0, kCanvasWidth, kCanvasHeight});
  canvas.Canvas().Draw(CanvasLeft(image.GetWidth()), 0, image);
  target.Assign(&canvas);
}

void ComposeOntoCanvas(png::TPNGObject& image) {
  DrawCanvasFrom(image, image);
}

}  // namespace app
