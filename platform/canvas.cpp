/*
 * Fills, draws and handles single pixels through the DC that Handle() gives, resolving each TColor
 * to RGB before it is passed on. Draw leaves the painting to the graphic, which receives this
 * canvas and a rectangle of its own size.
 */
#include "platform/canvas.h"

#include <algorithm>
#include <limits>

namespace platform {

namespace {
// Rectangle edges saturate rather than wrap for positions near the int32 ends.
int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
}  // namespace

void TCanvas::FillRect(const TRect& rect) {
  if (HDC dc = Handle()) {
    FillSolidRect(dc, rect.Left, rect.Top, rect.Right, rect.Bottom, ColorToRGB(Brush.Color));
  }
}

void TCanvas::Draw(int32_t x, int32_t y, TGraphic& graphic) {
  if (graphic.GetEmpty()) return;
  if (HDC dc = Handle()) {
    // Set before the graphic draws, because StretchDIBits takes its key colour from the
    // destination's background. Both colours stay set afterwards.
    SetBkColor(dc, ColorToRGB(Brush.Color));
    SetTextColor(dc, ColorToRGB(Font.Color));
  }
  graphic.Draw(*this, TRect{x, y, Saturate(int64_t{x} + graphic.GetWidth()),
                            Saturate(int64_t{y} + graphic.GetHeight())});
}

TColor TCanvas::Pixels(int32_t x, int32_t y) {
  return static_cast<TColor>(GetPixel(Handle(), x, y));
}

void TCanvas::SetPixels(int32_t x, int32_t y, TColor color) {
  SetPixel(Handle(), x, y, ColorToRGB(color));
}

}  // namespace platform
