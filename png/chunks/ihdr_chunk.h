// The IHDR chunk and the pixel store it owns: a bottom-up device-independent
// bitmap with a 256-entry colour table, plus a top-down alpha plane for the
// colour types with alpha.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../../platform/gdi.h"
#include "../chunk.h"
#include "../pixel_layout.h"

namespace png {

// The IHDR fields in host byte order.
struct THeaderFields {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;
};

// The layout a store for these fields has.
inline PixelLayout LayoutFor(const THeaderFields& f) {
  return PixelLayout::For(f.Width, f.Height, f.ColorType, f.BitDepth);
}

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

class PNGCANVAS_API TChunkIHDR : public TChunk {
  PNGCANVAS_CHUNK_CLASS(TChunkIHDR)
 public:
  explicit TChunkIHDR(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}
  ~TChunkIHDR() override;

  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  bool WriteTo(platform::TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  // Discards the store and lays out a fresh, zeroed one for HeaderFields.
  // Raises EPNGOutMemory when the memory cannot be had.
  void RebuildPixelStore() { RebuildPixelStore(LayoutFor(HeaderFields)); }
  // The same with LayoutFor(HeaderFields) worked out already.
  void RebuildPixelStore(const PixelLayout& layout);
  void ReleasePixelStore();
  // True when this is the first chunk of its image's list: the header whose
  // store the image data fills. Reading or copying builds a store only then.
  bool IsImageHeader() const;

  // True unless a store exists whose rows the fields no longer describe
  // (callers may set HeaderFields without RebuildPixelStore). The store's
  // readers go by StoreLayout, never by the fields.
  bool FieldsFitStore() const;
  // Raises EPNGHeaderNotPresent unless FieldsFitStore.
  void RequireFieldsFitStore() const;

  // Bytes that n pixels occupy in a row of PNG samples (no filter-type byte).
  static int64_t RowBytesFor(int64_t n, uint8_t color_type, uint8_t bit_depth);

  THeaderFields HeaderFields;
  platform::HBITMAP SectionHandle = nullptr;
  platform::HDC SectionDC = nullptr;
  bool PaletteInUse = false;
  platform::BITMAPINFO BitmapDescription{};
  int32_t RowStride = 0;
  uint8_t* PixelRows = nullptr;  // owned by SectionHandle
  std::unique_ptr<uint8_t, FreeDeleter> AlphaPlane;
  // The layout the store was built with; a default layout while there is none.
  PixelLayout StoreLayout;
};

}  // namespace png
