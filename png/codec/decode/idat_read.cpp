// Loading the image data: the first IDAT chunk's ReadFrom decodes the whole
// run into the header's pixel store, with the fast inflate engine where it
// can and zlib where it cannot or gives the run up.
#include <algorithm>
#include <cstring>

#include "platform/stream.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/decode/idat_inflater.h"
#include "png/codec/decode/image_data_decoder.h"
#include "png/codec/decode/row_source.h"
#include "png/codec/decode/row_store.h"
#include "png/codec/decode/unfilter.h"
#include "png/codec/decode/zlib_rows.h"
#include "png/codec/row_order.h"
#include "png/color_kind.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

namespace {

// A grey image's colour table: the grey ramp of its depth, through the gamma
// table (palette images have theirs from PLTE).
void FillGreyColourTable(const TPNGObject& image, TChunkIHDR& header) {
  const ColorKind color = ColorKindOf(header.HeaderFields.ColorType);
  if (color != ColorKind::Grey && color != ColorKind::GreyAlpha) return;
  const uint16_t bits = header.BitmapDescription.bmiHeader.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8) return;
  const uint32_t count = 1u << bits;
  const auto& gamma = image.GammaLookup;
  platform::RGBQUAD* entries = header.BitmapDescription.bmiColors;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t g = gamma[i * 255 / (count - 1)];
    entries[i].rgbBlue = g;
    entries[i].rgbGreen = g;
    entries[i].rgbRed = g;
  }
}

// Back to the fresh, zeroed store the header made.
void ClearStore(TChunkIHDR& header) {
  const PixelLayout& layout = header.StoreLayout;
  if (header.PixelRows != nullptr) {
    std::memset(header.PixelRows, 0, static_cast<size_t>(layout.StoreBytes()));
  }
  if (header.AlphaPlane) {
    std::memset(header.AlphaPlane.get(), 0, static_cast<size_t>(layout.AlphaBytes()));
  }
}

// The state of one load of the image data: the job for the decode loop, and
// the kernels and routines it points to.
class ImageDataLoad {
 public:
  ImageDataLoad(TPNGObject& image, TChunkIHDR& header, bool adam7, platform::TStream& stream)
      : image_(image),
        header_(header),
        adam7_(adam7),
        kernels_(
            SelectUnfilterKernels(header.StoreLayout.filter_distance, image.Settings.SimdCap)) {
    const PixelLayout& layout = header.StoreLayout;
    const bool identity = IsIdentityGamma(image.GammaLookup.data());
    const SimdLevel cap = image.Settings.SimdCap;
    job_.layout = &layout;
    job_.adam7 = adam7;
    job_.stored_rows = std::min<int64_t>(layout.height, image.DecodeRowLimit);
    job_.kernels = &kernels_;
    job_.context.width = layout.width;
    job_.context.scanline_size = layout.scanline_bytes;
    job_.context.bit_depth = layout.bit_depth;
    job_.context.gamma = image.GammaLookup.data();
    if (adam7) {
      job_.pass_store = SelectPassRowStore(layout.ColorType(), layout.bit_depth, identity, cap);
    } else {
      job_.store = SelectRowStore(layout.ColorType(), layout.bit_depth, identity, cap);
    }
    job_.pixel_rows = header.PixelRows;
    job_.alpha_plane = header.AlphaPlane.get();
    job_.helper_threads = image.Settings.HelperThreads;
    job_.place_helper = image.Settings.PlaceHelpersOffCaller;
    job_.data_stream = &stream;
    job_.data_start = stream.Position();
  }

  // Decodes the run from source, watching for the last stored row (for the
  // image's OnRowLimitReached) afresh.
  DecodeOutcome Decode(RowSource& source) {
    RowLimitWatch watch(StoredRowTotal(header_.StoreLayout, adam7_, job_.stored_rows),
                        image_.OnRowLimitReached);
    watch.Start();
    DecodeJob job = job_;
    job.limit_watch = &watch;
    return DecodeImageRows(job, source);
  }

 private:
  TPNGObject& image_;
  TChunkIHDR& header_;
  bool adam7_;
  UnfilterKernels kernels_;
  DecodeJob job_;
};

// Image data inflated by zlib in one call at most: a buffer of its size is
// made for it.
constexpr uint64_t kWholeInflateMaxBytes = 64 << 10;

// The run on a fast path (the fast engine; small data in one zlib call):
// true, with the position after the run's last payload, when it decoded the
// image; false when it gave the run up (or was not tried), with the stream
// and the store as they were at the first IDAT chunk, for zlib to decode
// row by row.
bool DecodeOnFastPath(TPNGObject& image, TChunkIHDR& header, ImageDataLoad& load,
                      platform::TStream& stream, IdatRunPosition& position) {
  // A stream that cannot tell its size may not seek back for the replay.
  if (!image.Settings.FastInflate || stream.Size() < 0) return false;
  const uint64_t image_bytes = FilteredImageBytes(header.StoreLayout, image.InterlaceOnSave == 1);
  if (image_bytes == 0) return false;
  const int64_t run_start = stream.Position();
  const bool fast_engine =
      FastInflateBuiltIn() && image_bytes >= image.Settings.FastInflateMinBytes;
  if (fast_engine) {
    IdatFastInflater inflater(stream, position, image_bytes);
    FastRowSource source(inflater);
    if (load.Decode(source) == DecodeOutcome::Decoded && inflater.Finish()) {
      position = inflater.position();
      return true;
    }
    CountFastInflateFallback();
  } else {
    if (image_bytes > kWholeInflateMaxBytes) return false;
    ZlibWholeRowSource source(stream, position, static_cast<uint32_t>(image_bytes));
    if (load.Decode(source) == DecodeOutcome::Decoded) {
      position = source.position();
      return true;
    }
  }
  // zlib replays the run from its first IDAT chunk, on a fresh store.
  stream.Seek(run_start - stream.Position());
  ClearStore(header);
  return false;
}

}  // namespace

bool TChunkIDAT::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  TPNGObject& image = OwnerImage();
  TChunkIHDR& header = image.HeaderChunk();
  // The data fills the store as it was laid out; the fields play no part.
  const PixelLayout& layout = header.StoreLayout;
  // Formats the codec does not decode, empty images and stores that were
  // never made are refused before any data is read.
  if (!layout.supported || layout.width == 0 || layout.height == 0 || header.PixelRows == nullptr ||
      (layout.alpha_plane && !header.AlphaPlane)) {
    image.RaiseImageError<EPngInvalidIHDR>(msg::kInvalidIHDR);
  }
  if (length < 0) image.RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);
  if (header.PaletteInUse) FillGreyColourTable(image, header);

  IdatRunPosition position{stream.Position() + length,
                           AccumulateCrc(0xFFFFFFFFu, type.bytes.data(), 4)};
  // Interlace methods other than 0 and 1 have no rows the codec knows: their
  // data is only read past.
  const bool known_rows = image.InterlaceOnSave == 0 || image.InterlaceOnSave == 1;
  ImageDataLoad load(image, header, image.InterlaceOnSave == 1, stream);
  if (!known_rows || !DecodeOnFastPath(image, header, load, stream, position)) {
    ZlibRowSource source(image, stream, position);
    if (known_rows) load.Decode(source);
    source.Finish();
    position = source.position();
  }
  CheckStoredCrc(image, stream, position.running_crc);
  return true;
}

}  // namespace png
