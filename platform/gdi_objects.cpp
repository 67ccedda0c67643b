// Device contexts, bitmap and palette objects: creation, selection, release.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/dib_row.h"
#include "platform/gdi.h"
#include "platform/pixel_memory.h"
#include "platform/raster.h"

namespace platform {

namespace {

// The system colours this platform knows (index = low byte of the value).
COLORREF SystemColor(uint8_t index) {
  switch (index) {
    case 5:
      return RGB(255, 255, 255);  // window background
    case 8:
      return RGB(0, 0, 0);  // window text
    case 15:
      return RGB(240, 240, 240);  // button face
    default:
      return RGB(0, 0, 0);
  }
}

}  // namespace

COLORREF ColorToRGB(TColor color) {
  // A negative value is a system colour whose low byte is the index: 0x8000000F as a signed 32-bit
  // number is negative and gives index 15, the button face.
  if (color < 0) return SystemColor(static_cast<uint8_t>(color & 0xFF));
  return static_cast<COLORREF>(color) & 0x00FFFFFFu;
}

// mapped_bytes must stay as AllocatePixelMemory reported it, because ReleasePixelMemory chooses by
// it: nonzero unmaps that many bytes, zero hands the pointer to free.
Bitmap::~Bitmap() {
  ReleasePixelMemory(bits, mapped_bytes);
}

// Every bitmap in this file is made here. The pixels start as zero, and nullptr stands for an
// unsupported depth, a size that is not positive or no pixel memory.
std::unique_ptr<Bitmap> MakeBitmap(int32_t width, int32_t height, uint16_t bits_per_pixel,
                                   bool top_down) {
  switch (bits_per_pixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return nullptr;
  }
  if (width <= 0 || height <= 0) return nullptr;
  const int64_t stride = DibRowBytes(width, bits_per_pixel);
  const int64_t total = stride * height;
  if (total <= 0 || static_cast<uint64_t>(total) > std::numeric_limits<size_t>::max() / 2) {
    return nullptr;
  }
  // The bitmap first, so that it owns the pixels from the moment they exist.
  auto bitmap = std::make_unique<Bitmap>();
  const PixelMemory memory = AllocatePixelMemory(static_cast<size_t>(total));
  if (!memory.bytes) return nullptr;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bits_per_pixel = bits_per_pixel;
  bitmap->top_down = top_down;
  bitmap->stride = stride;
  bitmap->bits = memory.bytes;
  bitmap->mapped_bytes = memory.mapped;
  // Index 1 becomes white, so a 1-bit bitmap shows set bits as white unless the caller's colour
  // table replaces it, as CreateDIBSection does.
  if (bits_per_pixel == 1) bitmap->colors[1] = RGBQUAD{255, 255, 255, 0};
  return bitmap;
}

// Copies layout, colour table and pixels but neither stock nor selected_into, so cloning a
// selected bitmap or a DC's default one gives an object that can be selected and deleted on its
// own. Equal width and depth give an equal stride, which lets one memcpy move all rows.
std::unique_ptr<Bitmap> CloneBitmap(const Bitmap& source) {
  auto copy = MakeBitmap(source.width, source.height, source.bits_per_pixel, source.top_down);
  if (!copy) return nullptr;
  copy->dib_section = source.dib_section;
  copy->rgb565 = source.rgb565;
  copy->colors = source.colors;
  std::memcpy(copy->bits, source.bits, static_cast<size_t>(source.stride * source.height));
  return copy;
}

// A new memory DC starts with a 1x1 one-bit bitmap, so CreateCompatibleBitmap sees a monochrome
// bitmap until a colour one is selected. The constructor reports lack of memory by throwing, which
// CreateCompatibleDC and GetDC turn into nullptr.
DeviceContext::DeviceContext(bool screen)
    : is_screen(screen), stock_bitmap_(MakeBitmap(1, 1, screen ? 32 : 1, true)) {
  if (!stock_bitmap_) throw std::bad_alloc();
  stock_bitmap_->stock = true;
  selected = stock_bitmap_.get();
  selected->selected_into = this;
}

// The body runs before stock_bitmap_ is destroyed, so selected still points to a live object even
// when it is the default bitmap. A caller's bitmap outlives the DC and can be deleted or selected
// elsewhere afterwards.
DeviceContext::~DeviceContext() {
  if (selected) selected->selected_into = nullptr;
}

// Both report a DC that cannot be made as nullptr, as their callers expect.
HDC CreateCompatibleDC(HDC /*dc*/) {
  try {
    return new DeviceContext();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool DeleteDC(HDC dc) {
  if (!dc || dc->is_screen) return false;
  delete dc;
  return true;
}

// Only the screen, asked for with a null window, has a DC here. Each call creates a new one that
// the caller gives back with ReleaseDC; DeleteDC refuses it.
HDC GetDC(void* window) {
  if (window) return nullptr;
  try {
    return new DeviceContext(true);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int ReleaseDC(void* /*window*/, HDC dc) {
  if (!dc || !dc->is_screen) return 0;
  delete dc;
  return 1;
}

// Returns the bitmap that was selected before, which callers keep in order to put it back. The
// selection is recorded on both sides, dc->selected and bitmap->selected_into, and the two must
// change together.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto* bitmap = dynamic_cast<Bitmap*>(object);
  if (!dc || !bitmap || dc->is_screen) return nullptr;
  // A bitmap sits in one DC at a time; selecting it again into the same DC is allowed.
  if (bitmap->selected_into && bitmap->selected_into != dc) return nullptr;
  // Another DC's default bitmap belongs to that DC alone.
  if (bitmap->stock && bitmap != dc->StockBitmap()) return nullptr;
  Bitmap* previous = dc->selected;
  // Clearing the old link comes before setting the new one: when bitmap and previous are the same
  // object, the reverse order would leave it marked as not selected.
  previous->selected_into = nullptr;
  dc->selected = bitmap;
  bitmap->selected_into = dc;
  return previous;
}

HGDIOBJ GetCurrentObject(HDC dc, uint32_t type) {
  if (!dc || type != OBJ_BITMAP) return nullptr;
  return dc->selected;
}

bool DeleteObject(HGDIOBJ object) {
  if (!object) return false;
  // A bitmap still selected into a DC, or a DC's default bitmap, cannot be deleted.
  if (auto* bitmap = dynamic_cast<Bitmap*>(object);
      bitmap && (bitmap->selected_into || bitmap->stock)) {
    return false;
  }
  delete object;
  return true;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  // The error value cannot be mistaken for a colour stored by this function, whose top byte is
  // masked to zero.
  if (!dc) return 0xFFFFFFFFu;
  const COLORREF old = dc->background;
  dc->background = color & 0x00FFFFFFu;
  return old;
}

COLORREF GetBkColor(HDC dc) {
  return dc ? dc->background : 0xFFFFFFFFu;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!dc) return 0xFFFFFFFFu;
  const COLORREF old = dc->text;
  dc->text = color & 0x00FFFFFFu;
  return old;
}

HBITMAP CreateDIBSection(HDC /*dc*/, const BITMAPINFO* info, uint32_t /*usage*/, void** bits,
                         void* /*section*/, uint32_t /*offset*/) {
  // Cleared before any check, so every failing return leaves the caller with a null pixel pointer.
  if (bits) *bits = nullptr;
  bool rgb565 = false;
  if (!info || !raster::ReadDibLayout(*info, rgb565)) return nullptr;
  const int32_t h = info->bmiHeader.biHeight;
  // The lowest 32-bit value has no positive counterpart, so the negation below would overflow.
  if (h == std::numeric_limits<int32_t>::min()) return nullptr;
  auto bitmap =
      MakeBitmap(info->bmiHeader.biWidth, h < 0 ? -h : h, info->bmiHeader.biBitCount, h < 0);
  if (!bitmap) return nullptr;
  bitmap->dib_section = true;
  bitmap->rgb565 = rgb565;
  // The caller's info must carry the full table for its depth: 2 entries for 1 bit, 16 for 4 bits,
  // 256 for 8 bits.
  if (bitmap->bits_per_pixel <= 8) {
    std::memcpy(bitmap->colors.data(), info->bmiColors,
                sizeof(RGBQUAD) * (size_t{1} << bitmap->bits_per_pixel));
  }
  // The pixels still belong to the bitmap; the pointer handed out is valid until the bitmap is
  // deleted.
  if (bits) *bits = bitmap->bits;
  return bitmap.release();
}

HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bits_per_pixel,
                     const void* bits) {
  if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) return nullptr;
  auto bitmap = MakeBitmap(width, height, static_cast<uint16_t>(bits_per_pixel), true);
  if (!bitmap) return nullptr;
  if (bits) {
    // Source rows are padded to 16 bits: a 1-bit row 17 pixels wide takes (17 + 15) / 16 * 2 = 4
    // bytes. The bitmap has its own stride, so the rows are copied one by one.
    const int64_t source_stride = (int64_t{bits_per_pixel} * width + 15) / 16 * 2;
    const auto* source = static_cast<const uint8_t*>(bits);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(bitmap->Row(y), source + y * source_stride, static_cast<size_t>(source_stride));
    }
  }
  return bitmap.release();
}

HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height) {
  if (!dc) return nullptr;
  // A memory DC holding a monochrome bitmap makes monochrome bitmaps; all
  // others make colour device bitmaps.
  const bool mono = !dc->is_screen && dc->selected->IsMonochrome();
  return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
  auto* bitmap = dynamic_cast<Bitmap*>(object);
  if (!bitmap || !out || size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP facts{};
  facts.bmWidth = bitmap->width;
  // A negative height tells the caller that a DIB section is stored top-down. Device bitmaps from
  // CreateBitmap are top-down too but report a positive height.
  facts.bmHeight = bitmap->top_down && bitmap->dib_section ? -bitmap->height : bitmap->height;
  facts.bmWidthBytes = static_cast<int32_t>(bitmap->stride);
  facts.bmPlanes = 1;
  facts.bmBitsPixel = bitmap->bits_per_pixel;
  facts.bmBits = bitmap->dib_section ? bitmap->bits : nullptr;
  std::memcpy(out, &facts, sizeof facts);
  return static_cast<int>(sizeof facts);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // From 1 to 256 entries are accepted, and palPalEntry must really hold palNumEntries of them.
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0 ||
      palette->palNumEntries > 256) {
    return nullptr;
  }
  auto* result = new Palette();
  result->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return result;
}

uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  if (!palette || palette->entries.empty()) return 0xFFFFFFFFu;
  uint32_t best = 0;
  int64_t best_distance = std::numeric_limits<int64_t>::max();
  for (uint32_t i = 0; i < palette->entries.size(); ++i) {
    const auto& e = palette->entries[i];
    const int64_t dr = int64_t{e.peRed} - GetRValue(color);
    const int64_t dg = int64_t{e.peGreen} - GetGValue(color);
    const int64_t db = int64_t{e.peBlue} - GetBValue(color);
    const int64_t distance = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index when several entries are equally near.
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

}  // namespace platform
