/*
 * Implements a bitmap object that owns one pixel surface and lends it to drawing code through a
 * canvas made on demand. The canvas keeps a device context in which the current bitmap is
 * selected, so a bitmap has to be deselected before it is freed. ReplaceBitmap keeps that order,
 * and the methods that change the surface go through it. Copies and conversions are made before
 * the old surface is released, so running out of memory leaves the object as it was.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <limits>

#include "platform/clipboard.h"
#include "platform/exception.h"
#include "platform/raster.h"

namespace platform {

namespace {
constexpr const char* kUnsupportedClipboardFormat = "Format de presse-papiers non supporté";
constexpr const char* kInvalidBitmap = "L'image bitmap n'est pas valide";
constexpr const char* kNoBitmapStreams = "Opération non supportée sur un bitmap";

// Turns a null result into EOutOfMemory, before the caller has changed any state.
std::unique_ptr<Bitmap> Required(std::unique_ptr<Bitmap> bitmap) {
  if (!bitmap) Raise<EOutOfMemory>(kOutOfMemoryMessage);
  return bitmap;
}

// Subtracts in 64 bits, then clamps: -2000000000 to 2000000000 gives 2147483647 instead of
// overflowing, and a reversed range gives 0.
int32_t Extent(int32_t from, int32_t to) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{to} - from, 0, std::numeric_limits<int32_t>::max()));
}
}  // namespace

TBitmapCanvas::~TBitmapCanvas() {
  Deselect();
}

HDC TBitmapCanvas::Handle() {
  if (!dc_) {
    dc_.reset(CreateCompatibleDC(nullptr));
    handle_ = dc_.get();
  }
  // Selects again whenever the owner's bitmap has changed since the last call, so callers should
  // fetch the handle anew after a resize or assignment.
  if (dc_ && owner_.bitmap_ && dc_->selected != owner_.bitmap_.get()) {
    SelectObject(dc_.get(), owner_.bitmap_.get());
  }
  return dc_.get();
}

void TBitmapCanvas::Deselect() {
  if (dc_ && dc_->selected != dc_->StockBitmap()) SelectObject(dc_.get(), dc_->StockBitmap());
}

TBitmap::~TBitmap() {
  // The canvas goes first, because its destructor deselects the bitmap, which must still exist
  // then.
  canvas_.reset();
}

// Takes ownership of the new bitmap. Width, height and format are left for the caller to update.
void TBitmap::ReplaceBitmap(HBITMAP bitmap) {
  if (canvas_) canvas_->Deselect();
  bitmap_.reset(bitmap);
}

void TBitmap::SetHandle(HBITMAP bitmap) {
  // Resetting the owner to the pointer it already holds would free the bitmap in use.
  if (bitmap == bitmap_.get()) return;
  ReplaceBitmap(bitmap);
  width_ = bitmap ? bitmap->width : 0;
  height_ = bitmap ? bitmap->height : 0;
  // Clearing the handle keeps the last format, which SetSize uses for the next bitmap.
  if (bitmap) format_ = PixelFormatOf(*bitmap);
}

void TBitmap::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  // With either side zero there is no surface, yet both sizes are kept: 100 x 0 leaves a width of
  // 100.
  if (width == 0 || height == 0) {
    ReplaceBitmap(nullptr);
  } else {
    auto next = bitmap_ ? ResizeBitmap(*bitmap_, width, height)
                        : MakeBitmapOfFormat(format_, width, height);
    ReplaceBitmap(Required(std::move(next)).release());
  }
  width_ = width;
  height_ = height;
}

TPixelFormat TBitmap::PixelFormat() const {
  return bitmap_ ? PixelFormatOf(*bitmap_) : format_;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == PixelFormat()) return;
  // Without a bitmap only the wish is recorded, and it takes effect when SetSize creates one.
  if (bitmap_) ReplaceBitmap(Required(ConvertBitmap(*bitmap_, format)).release());
  format_ = format;
}

// True only for one bit per pixel with black as colour 0 and white as colour 1; the reverse order
// does not count.
bool TBitmap::Monochrome() const {
  if (!bitmap_ || bitmap_->bits_per_pixel != 1) return false;
  const auto& c = bitmap_->colors;
  return c[0].rgbRed == 0 && c[0].rgbGreen == 0 && c[0].rgbBlue == 0 && c[1].rgbRed == 255 &&
         c[1].rgbGreen == 255 && c[1].rgbBlue == 255;
}

TColor TBitmap::TransparentColor() const {
  if (transparent_color_set_) return transparent_color_;
  if (!bitmap_) return clBlack;
  if (Monochrome()) return clWhite;
  // Falls back to the bottom-left pixel: for a height of 10, column 0 of row 9.
  return static_cast<TColor>(raster::PixelColor(raster::SurfaceOf(*bitmap_), 0, height_ - 1));
}

void TBitmap::SetTransparentColor(TColor color) {
  transparent_color_ = color;
  transparent_color_set_ = true;
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(*this);
  return *canvas_;
}

void TBitmap::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TBitmap*>(source);
  if (!other) {
    TGraphic::Assign(source);
    return;
  }
  if (other == this) return;
  std::unique_ptr<Bitmap> copy;
  if (other->bitmap_) copy = Required(CloneBitmap(*other->bitmap_));
  ReplaceBitmap(copy.release());
  width_ = other->width_;
  height_ = other->height_;
  format_ = other->format_;
  transparent_ = other->transparent_;
  transparent_color_set_ = other->transparent_color_set_;
  transparent_color_ = other->transparent_color_;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  if (!bitmap_) return;
  // Going through the canvas ensures that this bitmap is selected in the source context before the
  // stretch to the target rectangle.
  HDC source = Canvas().Handle();
  StretchBlt(canvas.Handle(), rect.Left, rect.Top, Extent(rect.Left, rect.Right),
             Extent(rect.Top, rect.Bottom), source, 0, 0, width_, height_, SRCCOPY);
}

void TBitmap::LoadFromStream(TStream& /*stream*/) {
  Raise<EInvalidGraphicOperation>(kNoBitmapStreams);
}

void TBitmap::SaveToStream(TStream& /*stream*/) {
  Raise<EInvalidGraphicOperation>(kNoBitmapStreams);
}

void TBitmap::LoadFromClipboardFormat(uint16_t format, THandle data, HPALETTE /*palette*/) {
  if (format != CF_BITMAP) Raise<EInvalidGraphic>(kUnsupportedClipboardFormat);
  const Bitmap* stored = ClipboardFindBitmap(data);
  if (!stored) Raise<EInvalidGraphic>(kInvalidBitmap);
  // SetHandle takes ownership, so it gets a clone and the clipboard's own bitmap stays untouched.
  SetHandle(Required(CloneBitmap(*stored)).release());
}

void TBitmap::SaveToClipboardFormat(uint16_t& format, THandle& data, HPALETTE& palette) {
  format = CF_BITMAP;
  palette = nullptr;
  data = bitmap_ ? ClipboardStoreBitmap(Required(CloneBitmap(*bitmap_))) : 0;
}

}  // namespace platform
