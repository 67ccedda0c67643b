// A drawing surface over a device context, with the brush and font colours
// that graphics draw with.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>

#include "gdi.h"
#include "graphics.h"

namespace platform {

struct TBrush {
  TColor Color = clWhite;
};

struct TFont {
  TColor Color = clWindowText;
};

class PNGCANVAS_API TCanvas {
 public:
  TCanvas() = default;
  virtual ~TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // The device context drawn on; a canvas that owns one makes it on first use.
  virtual HDC Handle() { return handle_; }
  // Draws on a DC the caller keeps and frees.
  void SetHandle(HDC dc) { handle_ = dc; }

  // Fills the rectangle (right and bottom exclusive) with Brush.Color.
  void FillRect(const TRect& rect);
  // Nothing for an empty graphic; else sets the DC's background colour to
  // Brush.Color and its text colour to Font.Color and has the graphic draw
  // itself into (x, y, x + width, y + height).
  void Draw(int32_t x, int32_t y, TGraphic& graphic);
  // The colour at (x, y); CLR_INVALID (as TColor, -1) off the surface.
  TColor Pixels(int32_t x, int32_t y);
  void SetPixels(int32_t x, int32_t y, TColor color);

  TBrush Brush;
  TFont Font;

 protected:
  HDC handle_ = nullptr;
};

}  // namespace platform
