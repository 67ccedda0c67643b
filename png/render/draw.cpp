// Draw: a straight copy, a copy with one colour keyed out, or per-pixel
// alpha blending over what the device already holds.
#include "png/render/draw.h"

#include <algorithm>
#include <array>

#include "platform/canvas.h"
#include "platform/dib_row.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/image.h"

namespace png {

using platform::HDC;
using platform::TRect;

namespace {

// Alpha 255 returns s and alpha 0 returns c, both exactly: adding 255 before the shift makes up
// for dividing by 256 instead of 255. The sum peaks at 255 * 255 + 255 = 65280, so the result fits
// a byte. For s 200, a 128, c 100 it is 38555 >> 8 = 150.
inline uint8_t Blend(uint32_t s, uint32_t a, uint32_t c) {
  return static_cast<uint8_t>((s * a + 255 + (255 - a) * c) >> 8);
}

// Index x of a row of 1-, 4- or 8-bit fields, leftmost in the high bits.
inline uint32_t FieldAt(const uint8_t* row, int64_t x, uint16_t bits) {
  // The shift picks the field inside its byte: with 1-bit fields, x = 10 reads byte 1 shifted
  // right by 5; with 4-bit fields, x = 5 reads the low half of byte 2.
  if (bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
  if (bits == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
  return row[x];
}

// Colours and alphas by stored index, resolved once per draw. Grey with
// alpha blends the ramp colour of its level (gamma included) with the
// pixel's own alpha; palette images take PLTE colours and tRNS alphas.
// Returns the count of usable entries.
int32_t ResolveIndexedColours(const TPNGObject& image, bool grey_alpha,
                              std::array<uint32_t, 256>& colour,  // blue | green << 8 | red << 16
                              const TChunktRNS*& trns) {
  // Stays null for grey with alpha, so callers take alpha from the plane there and by index only
  // for palette images.
  trns = nullptr;
  if (grey_alpha) {
    const platform::BITMAPINFO& description = image.HeaderChunk().BitmapDescription;
    for (int32_t i = 0; i < 256; ++i) {
      const platform::RGBQUAD& e = description.bmiColors[i];
      colour[i] = uint32_t{e.rgbBlue} | (uint32_t{e.rgbGreen} << 8) | (uint32_t{e.rgbRed} << 16);
    }
    return 256;
  }
  trns = image.ChunkList.FirstOfClass<TChunktRNS>();
  const TChunkPLTE* palette = image.ChunkList.FirstOfClass<TChunkPLTE>();
  // Without a palette the count is 0, which puts every index past the end, so both drawing paths
  // raise an error.
  const int32_t entries = palette ? palette->UsableEntries() : 0;
  for (int32_t i = 0; i < entries; ++i) colour[i] = palette->PaletteEntry(i);
  return entries;
}

// True when a pixel of the area has an index at or past entries.
bool AnyIndexPast(const TPNGObject& image, const VisibleArea& area, uint16_t bits,
                  int32_t entries) {
  // A table that covers every value the field can hold, such as 16 entries for 4 bits, needs no
  // scan of the pixels.
  if (entries >= (int32_t{1} << bits)) return false;
  for (int32_t y = 0; y < area.height; ++y) {
    const uint8_t* row = image.RowPointer(area.offset_y + y);
    for (int32_t x = 0; x < area.width; ++x) {
      if (static_cast<int32_t>(FieldAt(row, int64_t{area.offset_x} + x, bits)) >= entries) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Clips in 64 bits so that left + width cannot overflow. With left -10, width 100 and a surface 50
// wide, x is 0, width is 50 and offset_x is 10: the first ten image columns fall off the left
// edge.
VisibleArea ClipToSurface(HDC dc, int32_t left, int32_t top, int64_t width, int64_t height) {
  VisibleArea area;
  // A canvas without a device has no surface to draw on.
  platform::BITMAP surface{};
  if (!platform::GetObjectA(platform::GetCurrentObject(dc, platform::OBJ_BITMAP), sizeof surface,
                            &surface)) {
    return area;
  }
  const int64_t x0 = std::max<int64_t>(left, 0);
  const int64_t y0 = std::max<int64_t>(top, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{left} + width, surface.bmWidth);
  // A top-down section reports its height negated.
  const int64_t y1 = std::min<int64_t>(int64_t{top} + height, std::abs(int64_t{surface.bmHeight}));
  // The untouched area has width and height both 0, which is why callers need to test only the
  // width.
  if (x0 >= x1 || y0 >= y1) return area;
  area.x = static_cast<int32_t>(x0);
  area.y = static_cast<int32_t>(y0);
  area.width = static_cast<int32_t>(x1 - x0);
  area.height = static_cast<int32_t>(y1 - y0);
  area.offset_x = static_cast<int32_t>(x0 - left);
  area.offset_y = static_cast<int32_t>(y0 - top);
  return area;
}

void DrawWithColorKey(HDC dc, const uint8_t* bits, const platform::BITMAPINFO& info,
                      platform::COLORREF key, const TRect& rect) {
  using namespace platform;
  const int32_t w = rect.Right - rect.Left;
  const int32_t h = rect.Bottom - rect.Top;
  const int32_t sw = std::abs(info.bmiHeader.biWidth);
  const int32_t sh = std::abs(info.bmiHeader.biHeight);
  // A mirrored or empty rectangle draws nothing, and neither does an image without pixels.
  if (w <= 0 || h <= 0 || sw == 0 || sh == 0 || !bits) return;

  // Source and destination rectangles. At natural size both shrink to the
  // visible part, and the source bitmap holds only the rows drawn.
  BITMAPINFO source_info = info;
  const uint8_t* source_bits = bits;
  int32_t sx = 0, source_w = sw, source_h = sh;
  int32_t dx = rect.Left, dy = rect.Top, dw = w, dh = h;
  // Only bottom-up DIBs qualify, because the pointer arithmetic below counts rows from the bottom.
  // Top-down or stretched draws keep the full source and destination rectangles.
  if (w == sw && h == sh && info.bmiHeader.biHeight > 0) {
    const VisibleArea area = ClipToSurface(dc, rect.Left, rect.Top, w, h);
    if (area.width == 0) return;
    // When DrawKeyedDirect returns false it has drawn nothing, so falling through to the masks
    // starts from an unchanged device.
    if (const auto target = DirectTargetOf(dc);
        target && DrawKeyedDirect(*target, area, bits, info, key)) {
      return;
    }
    const int64_t stride = DibRowBytes(sw, info.bmiHeader.biBitCount);
    // Bottom-up rows: image rows offset_y .. offset_y + height - 1 are contiguous.
    source_bits = bits + (int64_t{sh} - area.offset_y - area.height) * stride;
    // The header must agree with the moved pointer, or CreateDIBitmap would read past the end of
    // the pixels.
    source_info.bmiHeader.biHeight = area.height;
    // Rows are trimmed from the source but columns are not, so the x offset remains while the
    // source y is 0 in the calls below.
    sx = area.offset_x;
    source_w = dw = area.width;
    source_h = dh = area.height;
    dx = area.x;
    dy = area.y;
  }

  UniqueDC s(CreateCompatibleDC(dc));
  UniqueGdi<Bitmap> image(CreateDIBitmap(dc, &source_info.bmiHeader, CBM_INIT, source_bits,
                                         &source_info, DIB_RGB_COLORS));
  UniqueDC b(CreateCompatibleDC(dc));
  UniqueDC a(CreateCompatibleDC(dc));
  UniqueDC m(CreateCompatibleDC(dc));
  UniqueGdi<Bitmap> mask(CreateBitmap(dw, dh, 1, 1, nullptr));
  UniqueGdi<Bitmap> inverse(CreateBitmap(dw, dh, 1, 1, nullptr));
  UniqueGdi<Bitmap> work(CreateCompatibleBitmap(dc, dw, dh));
  // Everything is acquired before the first raster operation, so a failed allocation leaves dc as
  // it was.
  if (!s || !image || !b || !a || !m || !mask || !inverse || !work) return;
  // The selections are declared after the bitmaps and device contexts they use, so they are
  // destroyed first.
  ScopedSelect select_s(s.get(), image.get());
  ScopedSelect select_b(b.get(), mask.get());
  ScopedSelect select_a(a.get(), inverse.get());
  ScopedSelect select_m(m.get(), work.get());

  // Copying colour to monochrome turns pixels of the source's background colour into 1 and the
  // rest into 0, so this makes the mask 1 exactly where the key colour is.
  const COLORREF old_background = SetBkColor(s.get(), key);
  StretchBlt(b.get(), 0, 0, dw, dh, s.get(), sx, 0, source_w, source_h, SRCCOPY);
  // Must come before the SRCAND into s: expanding a monochrome bitmap paints its 1 bits in the
  // destination's background colour, and the key colour there would tint the pixels that are to be
  // kept.
  SetBkColor(s.get(), old_background);
  BitBlt(a.get(), 0, 0, dw, dh, b.get(), 0, 0, NOTSRCCOPY);
  // The work bitmap takes the device's pixels and the mask then blackens those the image will
  // cover, leaving the background only at keyed pixels.
  BitBlt(m.get(), 0, 0, dw, dh, dc, dx, dy, SRCCOPY);
  BitBlt(m.get(), 0, 0, dw, dh, b.get(), 0, 0, SRCAND);
  // The inverse mask blackens the keyed pixels of the source. Each position is now black on one
  // side, so the SRCPAINT that follows joins the two without mixing colours.
  StretchBlt(s.get(), sx, 0, source_w, source_h, a.get(), 0, 0, dw, dh, SRCAND);
  StretchBlt(m.get(), 0, 0, dw, dh, s.get(), sx, 0, source_w, source_h, SRCPAINT);
  // The device is written once, with the finished result, so no intermediate step shows on it.
  BitBlt(dc, dx, dy, dw, dh, m.get(), 0, 0, SRCCOPY);
}

// Only the top left corner of rect is used: the image is blended at its stored size and is not
// stretched.
void TPNGObject::DrawBlended(HDC dc, const TRect& rect) {
  using namespace platform;
  const TChunkIHDR& header = HeaderChunk();
  // Blends the store as it was laid out, whatever the fields say now.
  const PixelLayout& layout = header.StoreLayout;
  const auto width = static_cast<int32_t>(layout.width);
  const auto height = static_cast<int32_t>(layout.height);
  const uint16_t bit_count = layout.store_bits;
  if (!header.PixelRows || bit_count == 0) return;

  // Only the part on the device is captured, blended and written back.
  const VisibleArea area = ClipToSurface(dc, rect.Left, rect.Top, width, height);
  if (area.width == 0) return;

  if (const auto target = DirectTargetOf(dc)) {
    const bool grey_alpha = layout.color == ColorKind::GreyAlpha;
    // The two null fields are the 24-bit case, where colour comes from the rows and alpha from the
    // plane. Indexed stores fill them in below.
    BlendSource source{this, layout, header.AlphaPlane.get(), nullptr, nullptr};
    std::array<uint32_t, 256> colour{};
    if (bit_count != 24) {
      const TChunktRNS* trns = nullptr;
      const int32_t entries = ResolveIndexedColours(*this, grey_alpha, colour, trns);
      if (!grey_alpha) {
        // For palette images alpha goes by index, and a plane left here would take precedence over
        // index_alpha in the blend.
        source.alpha_plane = nullptr;
        source.index_alpha = trns ? trns->AlphaTable.data() : nullptr;
        // Nothing is drawn when an index has no colour, as on the general path.
        if (AnyIndexPast(*this, area, bit_count, entries)) {
          RaiseImageError<EPngError>(msg::kNoPaletteEntry);
        }
      }
      // Points into the local array, which outlives the BlendDirect call below.
      source.colours = colour.data();
    }
    // Without alphas there is nothing to blend by, so the device stays as it is, just as in the
    // general path.
    if ((bit_count == 24 || grey_alpha) && !source.alpha_plane) return;
    BlendDirect(*target, area, source);
    return;
  }

  UniqueDC work_dc(CreateCompatibleDC(nullptr));
  if (!work_dc) RaiseImageError<EPNGOutMemory>(msg::kOutOfResources);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = area.width;
  // A negative height makes the section top-down, so scratch row y starts at y * scratch_stride.
  info.bmiHeader.biHeight = -area.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* scratch_bits = nullptr;
  UniqueGdi<Bitmap> section(
      CreateDIBSection(work_dc.get(), &info, DIB_RGB_COLORS, &scratch_bits, nullptr, 0));
  if (!section || !scratch_bits) RaiseImageError<EPNGOutMemory>(msg::kOutOfResources);
  ScopedSelect select(work_dc.get(), section.get());
  // Captures the device's pixels as the backdrop, which the loops below read and overwrite in
  // place.
  StretchBlt(work_dc.get(), 0, 0, area.width, area.height, dc, area.x, area.y, area.width,
             area.height, SRCCOPY);

  const bool grey_alpha = layout.color == ColorKind::GreyAlpha;
  const uint8_t* alpha_plane = header.AlphaPlane.get();
  auto* scratch = static_cast<uint8_t*>(scratch_bits);
  // Pixels of 32 bits fill whole DWORDs, so rows carry no padding.
  const int64_t scratch_stride = int64_t{area.width} * 4;

  if (bit_count == 24) {
    if (!alpha_plane) return;
    for (int32_t y = 0; y < area.height; ++y) {
      const int32_t image_y = area.offset_y + y;
      const uint8_t* p = RowPointer(image_y) + 3 * int64_t{area.offset_x};
      const uint8_t* alpha = layout.AlphaRow(alpha_plane, image_y) + area.offset_x;
      uint8_t* out = scratch + y * scratch_stride;
      for (int32_t x = 0; x < area.width; ++x, p += 3, out += 4) {
        const uint32_t a = alpha[x];
        out[0] = Blend(p[0], a, out[0]);
        out[1] = Blend(p[1], a, out[1]);
        out[2] = Blend(p[2], a, out[2]);
      }
    }
  } else {
    if (grey_alpha && !alpha_plane) return;
    std::array<uint32_t, 256> colour{};
    const TChunktRNS* trns = nullptr;
    const int32_t entries = ResolveIndexedColours(*this, grey_alpha, colour, trns);
    for (int32_t y = 0; y < area.height; ++y) {
      const int32_t image_y = area.offset_y + y;
      const uint8_t* source = RowPointer(image_y);
      const uint8_t* alpha =
          alpha_plane && grey_alpha ? layout.AlphaRow(alpha_plane, image_y) : nullptr;
      uint8_t* out = scratch + y * scratch_stride;
      for (int32_t x = 0; x < area.width; ++x, out += 4) {
        const int64_t image_x = area.offset_x + x;
        const uint32_t index = FieldAt(source, image_x, bit_count);
        if (static_cast<int32_t>(index) >= entries) {
          // Raised before the final BitBlt, so the device keeps its pixels even if earlier rows
          // were already blended in the scratch section.
          RaiseImageError<EPngError>(msg::kNoPaletteEntry);
        }
        // Opaque unless the pixel has its own alpha or a tRNS chunk gives one for its index.
        uint32_t a = 255;
        if (alpha)
          a = alpha[image_x];
        else if (trns)
          a = trns->AlphaTable[index];
        const uint32_t c = colour[index];
        out[0] = Blend(c & 0xFF, a, out[0]);
        out[1] = Blend((c >> 8) & 0xFF, a, out[1]);
        out[2] = Blend((c >> 16) & 0xFF, a, out[2]);
      }
    }
  }
  BitBlt(dc, area.x, area.y, area.width, area.height, work_dc.get(), 0, 0, SRCCOPY);
}

void TPNGObject::Draw(platform::TCanvas& canvas, const TRect& rect) {
  if (!HeaderPresent()) return;
  const TChunkIHDR& header = HeaderChunk();
  HDC dc = canvas.Handle();
  switch (ClassifyTransparency()) {
    case TransparencyKind::ColorKey:
      // Null PixelRows need no test in this case or the next, because both callees return on them;
      // the opaque case tests for itself.
      DrawWithColorKey(dc, header.PixelRows, header.BitmapDescription,
                       platform::ColorToRGB(static_cast<platform::TColor>(ImageKeyColor())), rect);
      break;
    case TransparencyKind::PerPixelAlpha:
      DrawBlended(dc, rect);
      break;
    case TransparencyKind::Opaque:
      if (!header.PixelRows) return;
      // The source size comes from the stored layout, which describes the rows in memory, and the
      // image is stretched to fill rect.
      platform::StretchDIBits(
          dc, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, 0, 0,
          static_cast<int32_t>(header.StoreLayout.width),
          static_cast<int32_t>(header.StoreLayout.height), header.PixelRows,
          &header.BitmapDescription, platform::DIB_RGB_COLORS, platform::SRCCOPY);
      break;
  }
}

}  // namespace png
