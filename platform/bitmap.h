// The bitmap graphic: a device bitmap or DIB section of a chosen pixel
// format, with a canvas, transparency settings and clipboard exchange.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>
#include <memory>
#include <string>

#include "canvas.h"
#include "gdi.h"
#include "graphics.h"
#include "pixel_format.h"

namespace platform {

class TBitmap;

// The canvas of a bitmap: a memory DC, made on first use, with the bitmap
// selected. The DC lives as long as the canvas; when the bitmap is replaced
// the new one is selected on the next Handle().
class PNGCANVAS_API TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap& owner) : owner_(owner) {}
  ~TBitmapCanvas() override;

  HDC Handle() override;
  // Selects the DC's default bitmap back, so that the owner may free its own.
  void Deselect();

 private:
  TBitmap& owner_;
  UniqueDC dc_;
};

class PNGCANVAS_API TBitmap : public TGraphic {
 public:
  TBitmap() = default;
  ~TBitmap() override;

  std::string ClassName() const override { return "TBitmap"; }

  // Copies another TBitmap; other sources go the default way.
  void Assign(TPersistent* source) override;
  // Copies the bitmap into the rectangle, scaled to it.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  bool GetEmpty() const override { return !bitmap_; }
  int32_t GetHeight() const override { return height_; }
  int32_t GetWidth() const override { return width_; }
  // Resizing keeps the pixels that stay inside; new pixels are black.
  void SetHeight(int32_t value) override { SetSize(width_, value); }
  void SetWidth(int32_t value) override { SetSize(value, height_); }
  void SetSize(int32_t width, int32_t height);

  bool GetTransparent() override { return transparent_; }
  void SetTransparent(bool value) { transparent_ = value; }
  // Unless set, the colour of the bottom-left pixel (white for a monochrome
  // bitmap, black for an empty one).
  TColor TransparentColor() const;
  void SetTransparentColor(TColor color);

  // Bitmaps are not read from or written to streams: both raise
  // EInvalidGraphicOperation.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // CF_BITMAP only; data is a clipboard store handle (0 for an empty bitmap).
  // Loading an unknown format or handle raises EInvalidGraphic.
  void LoadFromClipboardFormat(uint16_t format, THandle data, HPALETTE palette) override;
  void SaveToClipboardFormat(uint16_t& format, THandle& data, HPALETTE& palette) override;

  TPixelFormat PixelFormat() const;
  // Converts the pixels; an empty bitmap keeps the format for when it gets a size.
  void SetPixelFormat(TPixelFormat format);
  // One bit per pixel with black and white as its two colours.
  bool Monochrome() const;

  TCanvas& Canvas();
  // The bitmap, owned by this object; nullptr when empty.
  HBITMAP Handle() const { return bitmap_.get(); }
  // Takes ownership of bitmap (nullptr empties) and frees the previous one.
  void SetHandle(HBITMAP bitmap);

 private:
  friend class TBitmapCanvas;
  void ReplaceBitmap(HBITMAP bitmap);

  UniqueGdi<Bitmap> bitmap_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  TPixelFormat format_ = pfDevice;
  bool transparent_ = false;
  bool transparent_color_set_ = false;
  TColor transparent_color_ = clBlack;
  // Declared last: the canvas lets go of the bitmap before the bitmap is freed.
  std::unique_ptr<TBitmapCanvas> canvas_;
};

}  // namespace platform
