// An in-memory raster device layer: device contexts, bitmaps (device bitmaps
// and device-independent sections), block transfers, DIB conversion and
// logical palettes. Handles are plain pointers to the objects below; every
// handle made must be released with DeleteObject / DeleteDC (or held by the
// RAII owners at the end of this header).
#pragma once

#include <pngcanvas/export.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// 32-bit colour value: red in bits 0-7, green 8-15, blue 16-23. A negative
// value names a system colour (see ColorToRGB).
using TColor = int32_t;
using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) {
  return static_cast<uint8_t>(c);
}
constexpr uint8_t GetGValue(COLORREF c) {
  return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t GetBValue(COLORREF c) {
  return static_cast<uint8_t>(c >> 16);
}

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
// System colours: the low byte selects the entry of SystemColorTable.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
// Resolves a system colour to RGB; other values pass through (upper byte cleared).
PNGCANVAS_API COLORREF ColorToRGB(TColor color);

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // positive: bottom-up rows; negative: top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

// A header followed by a full 256-entry colour table (1064 bytes).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFO) == 1064);
#pragma pack(pop)

// Bitmap facts reported by GetObjectA.
struct BITMAP {
  int32_t bmType;
  int32_t bmWidth;
  int32_t bmHeight;
  int32_t bmWidthBytes;
  uint16_t bmPlanes;
  uint16_t bmBitsPixel;
  void* bmBits;
};

struct PALETTEENTRY {
  uint8_t peRed;
  uint8_t peGreen;
  uint8_t peBlue;
  uint8_t peFlags;
};

struct LOGPALETTE {
  uint16_t palVersion;
  uint16_t palNumEntries;
  PALETTEENTRY palPalEntry[256];
};

constexpr uint32_t BI_RGB = 0;
// 16 bits per pixel with explicit masks in the first three colour entries:
// 5-6-5 (0xF800, 0x07E0, 0x001F) or 5-5-5 (0x7C00, 0x03E0, 0x001F).
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t CBM_INIT = 4;
constexpr uint32_t OBJ_BITMAP = 7;
// What GetPixel and SetPixel give for a pixel off the surface.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Raster operations used by the system.
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t NOTSRCCOPY = 0x00330008;
constexpr uint32_t SRCAND = 0x008800C6;
constexpr uint32_t SRCPAINT = 0x00EE0086;

class DeviceContext;

class PNGCANVAS_API GdiObject {
 public:
  virtual ~GdiObject() = default;
  GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
};

// A raster surface. Device bitmaps are 32 bits per pixel (blue, green, red,
// unused) or 1-bit monochrome; DIB sections have the layout their header asks
// for (16 bits: 5-5-5, or 5-6-5 when rgb565). Rows are padded to 4 bytes.
// Pixel memory comes zero-filled.
class PNGCANVAS_API Bitmap : public GdiObject {
 public:
  ~Bitmap() override;

  int32_t width = 0;
  int32_t height = 0;  // always positive
  uint16_t bits_per_pixel = 0;
  bool top_down = false;              // row 0 of memory is the top row
  bool dib_section = false;           // made by CreateDIBSection
  bool rgb565 = false;                // 16 bits per pixel with a 6-bit green field
  bool stock = false;                 // a DC's own default bitmap: never deleted by DeleteObject
  int64_t stride = 0;                 // bytes from one memory row to the next
  uint8_t* bits = nullptr;            // owned, stride * height bytes
  size_t mapped_bytes = 0;            // bits' own mapping when not from the heap (pixel_memory.h)
  std::array<RGBQUAD, 256> colors{};  // colour table for 1, 4 and 8 bits per pixel
  DeviceContext* selected_into = nullptr;

  // Address of image row y (0 = top).
  uint8_t* Row(int32_t y) const {
    const int64_t memory_row = top_down ? y : static_cast<int64_t>(height) - 1 - y;
    return bits + memory_row * stride;
  }
  bool IsMonochrome() const { return bits_per_pixel == 1 && !dib_section; }
};

class PNGCANVAS_API Palette : public GdiObject {
 public:
  std::vector<PALETTEENTRY> entries;
};

// A memory device context. It starts with a 1 x 1 monochrome bitmap selected,
// a white background colour and a black text colour. The screen DC instead
// holds a 1 x 1 colour bitmap and accepts no selection.
class PNGCANVAS_API DeviceContext {
 public:
  DeviceContext() : DeviceContext(false) {}
  explicit DeviceContext(bool screen);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  Bitmap* selected = nullptr;  // never null
  COLORREF background = RGB(255, 255, 255);
  COLORREF text = RGB(0, 0, 0);
  bool is_screen = false;

  Bitmap* StockBitmap() const { return stock_bitmap_.get(); }

 private:
  std::unique_ptr<Bitmap> stock_bitmap_;
};

using HGDIOBJ = GdiObject*;
using HBITMAP = Bitmap*;
using HPALETTE = Palette*;
using HDC = DeviceContext*;

// Allocates a zero-filled bitmap of the given layout; nullptr when the sizes
// are invalid or the memory cannot be had.
PNGCANVAS_API std::unique_ptr<Bitmap> MakeBitmap(int32_t width, int32_t height,
                                                 uint16_t bits_per_pixel, bool top_down);
// A bitmap of the same layout, colours and pixels; nullptr when out of memory.
PNGCANVAS_API std::unique_ptr<Bitmap> CloneBitmap(const Bitmap& source);

PNGCANVAS_API HDC CreateCompatibleDC(HDC dc);
PNGCANVAS_API bool DeleteDC(HDC dc);
PNGCANVAS_API HDC GetDC(void* window);  // the screen DC (window must be nullptr)
PNGCANVAS_API int ReleaseDC(void* window, HDC dc);
PNGCANVAS_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// The object of that type selected into dc (OBJ_BITMAP: its bitmap, whose
// size, stride and bit count GetObjectA reports); nullptr for a null DC.
PNGCANVAS_API HGDIOBJ GetCurrentObject(HDC dc, uint32_t type);
PNGCANVAS_API bool DeleteObject(HGDIOBJ object);
PNGCANVAS_API COLORREF SetBkColor(HDC dc, COLORREF color);
PNGCANVAS_API COLORREF GetBkColor(HDC dc);
PNGCANVAS_API COLORREF SetTextColor(HDC dc, COLORREF color);

PNGCANVAS_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits,
                                       void* section, uint32_t offset);
// Device bitmap of 1 or 32 bits per pixel; bits, when given, holds the rows
// top first, each padded to 2 bytes.
PNGCANVAS_API HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes,
                                   uint32_t bits_per_pixel, const void* bits);
PNGCANVAS_API HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// A 32-bit colour device bitmap of the header's width and height (absolute);
// with CBM_INIT it holds the pixels of the DIB that info and bits describe
// (drawn from its top-left corner, not scaled). nullptr when the DIB cannot be
// read or the memory cannot be had.
PNGCANVAS_API HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, uint32_t init,
                                     const void* bits, const BITMAPINFO* info, uint32_t usage);
PNGCANVAS_API int GetObjectA(HGDIOBJ object, int size, void* out);
// Converts the bitmap's pixels into the layout of info's header, whose width
// and absolute height must be the bitmap's. bits receives the DIB's memory
// rows start to start + lines - 1 (bottom row first for a positive height).
// For 8 bits per pixel or fewer the colour table is filled: the bitmap's own
// colours when its table fits, else a standard palette; pixels take the
// nearest entry. Without bits, a header of bit count 0 is filled with the
// bitmap's facts. Returns the rows written (1 for a header-only call), 0 on
// failure.
PNGCANVAS_API int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits,
                            BITMAPINFO* info, uint32_t usage);

// Block transfers, clipped to both surfaces. When the sizes differ the
// source is sampled nearest-neighbour: destination column x + i reads source
// column sx + i * swidth / width (rows alike). Colour onto monochrome gives 1
// where the pixel equals the source DC's background colour; monochrome onto
// colour gives white for 1, black for 0. Extents must be positive.
PNGCANVAS_API bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                          int32_t sx, int32_t sy, uint32_t rop);
PNGCANVAS_API bool StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height,
                              HDC source, int32_t sx, int32_t sy, int32_t swidth, int32_t sheight,
                              uint32_t rop);
// Draws the DIB that info and bits describe, scaled as StretchBlt does; source
// coordinates count from the DIB's top row whatever its orientation. Onto a
// monochrome bitmap a pixel gives 1 where it equals the DC's background
// colour. Returns the source height, 0 on failure.
PNGCANVAS_API int StretchDIBits(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height,
                                int32_t sx, int32_t sy, int32_t swidth, int32_t sheight,
                                const void* bits, const BITMAPINFO* info, uint32_t usage,
                                uint32_t rop);

// Fills the rectangle (right and bottom exclusive, clipped to the surface)
// with the colour, or the nearest colour-table entry.
PNGCANVAS_API bool FillSolidRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 COLORREF color);
PNGCANVAS_API COLORREF GetPixel(HDC dc, int32_t x, int32_t y);
// Returns the colour actually stored, CLR_INVALID off the surface.
PNGCANVAS_API COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color);

PNGCANVAS_API HPALETTE CreatePalette(const LOGPALETTE* palette);
PNGCANVAS_API uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF color);

// RAII owners for handles made within one call.
struct DcDeleter {
  void operator()(DeviceContext* dc) const { DeleteDC(dc); }
};
struct GdiObjectDeleter {
  void operator()(GdiObject* object) const { DeleteObject(object); }
};
using UniqueDC = std::unique_ptr<DeviceContext, DcDeleter>;
template <class T>
using UniqueGdi = std::unique_ptr<T, GdiObjectDeleter>;

// Selects an object into a DC for a scope and selects the previous one back.
class ScopedSelect {
 public:
  ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~ScopedSelect() {
    if (dc_ && previous_) SelectObject(dc_, previous_);
  }
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace platform
