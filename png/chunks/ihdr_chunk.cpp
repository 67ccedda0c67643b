#include "png/chunks/ihdr_chunk.h"

#include <algorithm>
#include <cstring>

#include "platform/stream.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

PNGCANVAS_DEFINE_CHUNK_CLASS(TChunkIHDR);

namespace {

// Deflate expands data at most 1032-fold, and a decoded byte fills at most
// two bytes of the store (2-bit samples widen to 4-bit fields, short rows are
// padded to four bytes); four leaves room to spare.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kStoreBytesPerDecodedByte = 4;
constexpr uint64_t kStoreAlwaysAllowed = uint64_t{1} << 20;

// Bytes from the stream's position to the end of the IEND chunk, or to the
// end of the stream when the framing reaches no IEND: whatever follows IEND
// never decides a load. The walk stops once `enough` bytes are known to lie
// ahead, and leaves the position where it was.
uint64_t BytesUpToImageEnd(platform::TStream& stream, uint64_t remaining, uint64_t enough) {
  const int64_t start = stream.Position();
  uint64_t at = 0;
  uint64_t result = remaining;
  while (at < enough && at + 12 <= remaining) {
    uint8_t frame[8] = {};
    if (ReadFully(stream, frame, 8) != 8) break;
    const uint64_t length = LoadBigEndian32(frame);
    if (length > kMaxChunkLength) break;  // the load fails there, whatever the size
    const uint64_t end = at + 12 + length;
    if (ChunkTag::FromBytes(frame + 4).Is("IEND")) {
      result = std::min(end, remaining);
      break;
    }
    at = end;
    stream.Seek(static_cast<int64_t>(length) + 4);
  }
  stream.Seek(start - stream.Position());
  return result;
}

// True when the store for these fields is larger than the rest of the image
// could ever decode to: the image data must end early, so the file is cut
// short whatever follows.
bool StoreOutgrowsStream(const PixelLayout& layout, platform::TStream& stream) {
  const int64_t size = stream.Size();
  if (size < 0) return false;  // a stream that cannot tell its size is not judged
  const uint64_t remaining = static_cast<uint64_t>(std::max<int64_t>(size - stream.Position(), 0));
  const uint64_t store = layout.StoreBytes() + layout.AlphaBytes();
  if (store <= kStoreAlwaysAllowed) return false;
  const uint64_t needed = store / kStoreBytesPerDecodedByte / kMaxInflateRatio;
  return needed > remaining || needed > BytesUpToImageEnd(stream, remaining, needed);
}

}  // namespace

TChunkIHDR::~TChunkIHDR() {
  ReleasePixelStore();
}

bool TChunkIHDR::IsImageHeader() const {
  return OwnerImage().ChunkList.ChunkAt(0) == this;
}

bool TChunkIHDR::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  if (!TChunk::ReadFrom(stream, type, length)) return false;
  TPNGObject& image = OwnerImage();
  if (PayloadSize() < 13) image.RaiseImageError<EPngInvalidIHDR>(msg::kInvalidIHDR);
  const uint8_t* p = Payload();
  HeaderFields.Width = LoadBigEndian32(p);
  HeaderFields.Height = LoadBigEndian32(p + 4);
  HeaderFields.BitDepth = p[8];
  HeaderFields.ColorType = p[9];
  HeaderFields.CompressionMethod = p[10];
  HeaderFields.FilterMethod = p[11];
  HeaderFields.InterlaceMethod = p[12];
  if (HeaderFields.Width > 65535 || HeaderFields.Height > 65535) {
    image.RaiseImageError<EPNGSizeExceeds>(msg::kSizeExceeds);
  }
  if (HeaderFields.CompressionMethod != 0) {
    image.RaiseImageError<EPNGUnknownCompression>(msg::kUnknownCompression);
  }
  if (HeaderFields.InterlaceMethod > 1) {
    image.RaiseImageError<EPNGUnknownInterlace>(msg::kUnknownInterlace);
  }
  // Only the image's header holds pixels; a later IHDR keeps its fields (its
  // interlace method still counts for the save) but no store, so it neither
  // costs memory nor decides the load.
  const bool image_header = IsImageHeader();
  const PixelLayout layout = image_header ? LayoutFor(HeaderFields) : PixelLayout{};
  // A few bytes declaring 65535 x 65535 pixels would otherwise reserve 16 GiB.
  if (image_header && StoreOutgrowsStream(layout, stream)) {
    image.RaiseImageError<EPngUnexpectedEnd>(msg::kUnexpectedEnd);
  }
  image.InterlaceOnSave = HeaderFields.InterlaceMethod;
  if (image_header) RebuildPixelStore(layout);
  return true;
}

void TChunkIHDR::ReleasePixelStore() {
  if (SectionHandle) platform::DeleteObject(SectionHandle);
  if (SectionDC) platform::DeleteDC(SectionDC);
  SectionHandle = nullptr;
  SectionDC = nullptr;
  AlphaPlane.reset();
  PixelRows = nullptr;
  StoreLayout = PixelLayout{};
}

bool TChunkIHDR::FieldsFitStore() const {
  return PixelRows == nullptr || LayoutFor(HeaderFields).FitsStore(StoreLayout);
}

void TChunkIHDR::RequireFieldsFitStore() const {
  if (!FieldsFitStore()) {
    OwnerImage().RaiseImageError<EPNGHeaderNotPresent>(msg::kHeaderNotPresent);
  }
}

void TChunkIHDR::RebuildPixelStore(const PixelLayout& layout) {
  std::memset(&BitmapDescription, 0, sizeof BitmapDescription);
  ReleasePixelStore();

  const uint16_t bit_count = layout.store_bits;
  if (bit_count != 0) {
    PaletteInUse = bit_count != 24;
    std::memset(&BitmapDescription, 0, sizeof BitmapDescription);
    auto& h = BitmapDescription.bmiHeader;
    h.biSize = 40;
    h.biWidth = static_cast<int32_t>(HeaderFields.Width);
    h.biHeight = static_cast<int32_t>(HeaderFields.Height);
    h.biPlanes = 1;
    h.biBitCount = bit_count;
    h.biCompression = platform::BI_RGB;
  }
  // Width is at most 65535 here, so the stride fits 32 bits comfortably.
  RowStride = static_cast<int32_t>(layout.row_stride);

  TPNGObject& image = OwnerImage();
  if (layout.alpha_plane) {
    // Zero pages from the allocator: rows never written cost no memory.
    const uint64_t pixels = layout.AlphaBytes();
    auto* alpha = static_cast<uint8_t*>(std::calloc(pixels == 0 ? 1 : pixels, 1));
    if (!alpha) image.RaiseImageError<EPNGOutMemory>(msg::kOutOfResources);
    AlphaPlane.reset(alpha);
  }
  SectionDC = platform::CreateCompatibleDC(nullptr);
  if (bit_count != 0 && HeaderFields.Width > 0 && HeaderFields.Height > 0) {
    void* bits = nullptr;
    SectionHandle = platform::CreateDIBSection(SectionDC, &BitmapDescription,
                                               platform::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!SectionHandle) image.RaiseImageError<EPNGOutMemory>(msg::kOutOfResources);
    PixelRows = static_cast<uint8_t*>(bits);
  }
  StoreLayout = layout;
  if (image.CachedPalette) {
    platform::DeleteObject(image.CachedPalette);
    image.CachedPalette = nullptr;
  }
  // The section's memory comes zero-filled, so no explicit clearing is needed.
}

void TChunkIHDR::CopyFrom(const TChunk& source) {
  const auto* other = dynamic_cast<const TChunkIHDR*>(&source);
  if (!other) OwnerImage().RaiseImageError<EPngError>(msg::kIncompatibleChunks);
  if (!IsImageHeader()) {  // no store, as when it was read
    HeaderFields = other->HeaderFields;
    ReleasePixelStore();
    return;
  }
  // Fields set on the source without a rebuild no longer describe its store.
  other->RequireFieldsFitStore();
  HeaderFields = other->HeaderFields;
  RebuildPixelStore();
  // The source's store has the same geometry as the one just built.
  if (PixelRows && other->PixelRows) {
    std::memcpy(PixelRows, other->PixelRows, static_cast<size_t>(StoreLayout.StoreBytes()));
  }
  if (AlphaPlane && other->AlphaPlane) {
    std::memcpy(AlphaPlane.get(), other->AlphaPlane.get(),
                static_cast<size_t>(StoreLayout.AlphaBytes()));
  }
  std::memcpy(BitmapDescription.bmiColors, other->BitmapDescription.bmiColors,
              sizeof BitmapDescription.bmiColors);
}

bool TChunkIHDR::WriteTo(platform::TStream& stream) {
  if (HeaderFields.BitDepth == 2) HeaderFields.BitDepth = 4;
  ResizePayload(13);
  uint8_t* p = Payload();
  StoreBigEndian32(p, HeaderFields.Width);
  StoreBigEndian32(p + 4, HeaderFields.Height);
  p[8] = HeaderFields.BitDepth;
  p[9] = HeaderFields.ColorType;
  p[10] = HeaderFields.CompressionMethod;
  p[11] = HeaderFields.FilterMethod;
  p[12] = OwnerImage().InterlaceOnSave;
  return TChunk::WriteTo(stream);
}

int64_t TChunkIHDR::RowBytesFor(int64_t n, uint8_t color_type, uint8_t bit_depth) {
  return PngRowBytes(n, color_type, bit_depth);
}

}  // namespace png
