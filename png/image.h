// TPNGObject: a PNG image held as the ordered list of its chunks. The header
// chunk (first in the list) owns the decoded pixels; the image draws itself,
// converts to and from platform bitmaps, and loads and saves PNG streams.
//
// Threads: use one image object from one thread at a time. Different image
// objects on different threads are independent and need no locking; the
// process-wide state they share (CRC table, chunk class registry) is ready on
// first use from any thread, also during static initialisation. A load of a
// large image may unfilter on a worker thread of its own, and a save of one
// may gather and filter its rows on one; the stream is only called from the
// calling thread, and the worker ends before the load or save does (what it
// raises comes out of the load or save). Settings decides whether it may
// start; by default only where the process may use two CPUs or more.
#pragma once

#include <pngcanvas/export.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../platform/graphics.h"
#include "chunk.h"
#include "codec_settings.h"
#include "errors.h"
#include "list.h"

namespace png {

class TChunkIHDR;

enum class TransparencyKind : uint8_t { Opaque = 0, ColorKey = 1, PerPixelAlpha = 2 };

// Filter types as EncodeFilters bits: bit n allows filter type n.
inline constexpr uint8_t kFilterNone = 1;
inline constexpr uint8_t kFilterSub = 2;
inline constexpr uint8_t kFilterUp = 4;
inline constexpr uint8_t kFilterAverage = 8;
inline constexpr uint8_t kFilterPaeth = 16;
inline constexpr uint8_t kAllFilters = 31;

inline constexpr uint32_t kMinIdatSplitSize = 65535;

// DecodeRowLimit value that stores every row of the image.
inline constexpr uint32_t kDecodeAllRows = 0xFFFFFFFFu;

// Scanline size (without the filter-type byte) and filter distance.
struct ScanlineGeometryInfo {
  uint32_t scanline_size = 0;
  uint32_t filter_distance = 0;
};

class PNGCANVAS_API TPNGObject : public platform::TGraphic {
 public:
  TPNGObject();
  ~TPNGObject() override;
  // Moving takes the chunks, pixels, palette handle and settings; the chunks'
  // OwnerImage() becomes the new object. The moved-from image is left empty
  // (no chunks, identity gamma tables, its settings kept), ready to load again.
  TPNGObject(TPNGObject&& other) noexcept;
  TPNGObject& operator=(TPNGObject&& other) noexcept;

  std::string ClassName() const override { return "TPNGObject"; }

  // TPersistent / TGraphic operations.
  void AssignTo(platform::TPersistent* dest) override;
  void Assign(platform::TPersistent* source) override;
  void Draw(platform::TCanvas& canvas, const platform::TRect& rect) override;
  bool GetEmpty() const override;
  int32_t GetHeight() const override;
  platform::HPALETTE GetPalette() override { return std::as_const(*this).GetPalette(); }
  // The palette handle drawing uses, made on first use for grey and palette
  // images (nullptr for others); the image keeps and frees it.
  platform::HPALETTE GetPalette() const;
  bool GetTransparent() override { return std::as_const(*this).GetTransparent(); }
  bool GetTransparent() const;
  int32_t GetWidth() const override;
  void SetHeight(int32_t value) override;
  void SetWidth(int32_t value) override;
  void LoadFromStream(platform::TStream& stream) override;
  void SaveToStream(platform::TStream& stream) override;
  void LoadFromClipboardFormat(uint16_t format, platform::THandle data,
                               platform::HPALETTE palette) override;
  void SaveToClipboardFormat(uint16_t& format, platform::THandle& data,
                             platform::HPALETTE& palette) override;

  // One pixel by its coordinates (colour value, red in the low byte).
  virtual platform::TColor ReadPixel(int32_t x, int32_t y) const;
  virtual void WritePixel(int32_t x, int32_t y, platform::TColor color);

  // Header access.
  bool HeaderPresent() const;
  // The header, or raises EPNGHeaderNotPresent.
  TChunkIHDR& HeaderChunk() const;
  // Image row y (0 = top) of the header's pixel store; no bounds test.
  uint8_t* RowPointer(int32_t y);
  const uint8_t* RowPointer(int32_t y) const;
  ScanlineGeometryInfo ScanlineGeometry() const;

  void RemoveAllChunks();
  void ResetGammaTables();

  // Raises E with the message, recording the caller's code address.
  template <class E>
  [[noreturn, gnu::noinline]] void RaiseImageError(std::string message) const {
    E error(std::move(message));
    error.SetExceptAddress(__builtin_return_address(0));
    throw error;
  }

  // Transparency and palette (drawing and bitmap exchange).
  TransparencyKind ClassifyTransparency() const;
  platform::COLORREF ImageKeyColor() const;

  // Drawing.
  void DrawBlended(platform::HDC dc, const platform::TRect& rect);

  // Bitmap exchange.
  void CopyWholeImage(const TPNGObject& source);
  void ImportBitmapHandle(platform::HBITMAP handle, bool transparent, platform::COLORREF key);

  uint32_t IdatSplitSize() const { return idat_split_size_; }
  // Values below 65535 are stored as 65535.
  void SetIdatSplitSize(uint32_t value) {
    idat_split_size_ = value < kMinIdatSplitSize ? kMinIdatSplitSize : value;
  }

  std::array<uint8_t, 256> GammaLookup{};
  std::array<uint8_t, 256> InverseGammaLookup{};
  // Made by GetPalette on first use, also on a const image.
  mutable platform::HPALETTE CachedPalette = nullptr;
  uint8_t EncodeFilters = kFilterSub;
  uint8_t DeflateLevel = 7;
  uint8_t InterlaceOnSave = 0;
  // Image rows from the top that a load unfilters and stores (in Adam7
  // images, the rows of each pass above it). The rest of the image data is
  // still inflated and every CRC and error checked, so a load fails or
  // succeeds as it would without a limit, but rows at or past it stay zero in
  // the store. 0 stores no row; kDecodeAllRows (the default) stores them all.
  uint32_t DecodeRowLimit = kDecodeAllRows;
  // Called on the loading thread, when set, as soon as every row above
  // DecodeRowLimit is in the store, while the rest of the image data and the
  // chunks behind it are still to be read and checked: a caller can start
  // work on those rows early, but must not rely on the load succeeding or
  // on the image's other state being final. Called again if the decoder
  // starts the image data over (it then stores the same rows anew). What it
  // raises ends the load.
  std::function<void()> OnRowLimitReached;
  // How loads and saves of this image may run: helper threads, fast
  // inflate, vector level (see TCodecSettings). A new image takes
  // DefaultCodecSettings(). Copying an image's pixels does not copy them.
  TCodecSettings Settings = DefaultCodecSettings();
  // The chunks in file order, owned by the list (see TPNGList).
  TPNGList ChunkList{this};
  // Bytes of compressed text inflated since the list was last emptied.
  size_t InflatedTextBytes = 0;

 private:
  // A member added above must be taken over by the move operations too.
  uint32_t idat_split_size_ = kMinIdatSplitSize;
};

}  // namespace png
