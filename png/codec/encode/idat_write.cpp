// Saving the image data: gathers each scanline from the pixel store, filters
// it, deflates it and writes IDAT chunks as the output window fills.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/exception.h"
#include "platform/stream.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/compression_session.h"
#include "png/codec/encode/filter_candidates.h"
#include "png/codec/encode/idat_deflate.h"
#include "png/codec/encode/idat_encode_rows.h"
#include "png/codec/encode/row_gather.h"
#include "png/codec/encode/row_gather_x86.h"
#include "png/codec/encode/segment_deflate.h"
#include "png/codec/row_formats.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"
#include "png/invariant.h"

namespace png {

namespace {

// The store holds the rows the written format needs (callers may set the
// fields without rebuilding it); the gatherers then stay inside its rows.
bool StoreFitsFormat(const TChunkIHDR& header, const PixelLayout& written) {
  if (written.width == 0 || written.height == 0) return true;  // no pixel is read
  return header.PixelRows != nullptr && written.FitsStore(header.StoreLayout) &&
         (!written.alpha_plane || header.AlphaPlane != nullptr);
}

// The output window: IdatSplitSize, capped at the largest chunk length the
// format allows, and never larger than the whole compressed stream can be
// (so a huge split setting does not cost a huge buffer for a small image).
int32_t OutputWindowSize(const TPNGObject& image, const PixelLayout& written, bool by_pass) {
  const uint64_t split = std::min<uint64_t>(image.IdatSplitSize(), kMaxChunkLength);
  const uint64_t raw = EncoderRows::StreamBytes(written, by_pass);
  // Above deflate's worst case (stored blocks) for any level and input size.
  const uint64_t bound = raw + (raw + 7) / 8 + (raw + 63) / 64 + 64;
  return static_cast<int32_t>(std::min(split, bound));
}

// One save of the image data: what it writes, its row buffers and its zlib
// stream, made for the save and gone after it, also when an error passes
// through.
class ImageDataSave {
 public:
  ImageDataSave(TPNGObject& image, const TChunkIHDR& header, platform::TStream& stream)
      : image_(image), header_(header), stream_(stream) {}

  void Run();

 private:
  // The gatherer for the written format, or raises: a header the encoder has
  // no gatherer for (or whose store does not match it) is not written.
  RowGatherer RequireGatherer(bool by_pass) const;
  // The whole-row gatherer: a vector one where the CPU and the format allow
  // it (truecolour with an identity inverse gamma table), else the scalar one.
  RowGatherer WholeRowGatherer() const;
  // The row work of the save: the formats, the store and the filter choice.
  EncoderRowsSetup RowsSetup(bool by_pass, RowGatherer gather);
  void MakeBuffers();
  // Gathers and filters every scanline of the save in order, here, and hands
  // them to deflater (one zlib stream, or segments deflated on helpers).
  template <typename Deflater>
  void EncodeScanlines(const EncoderRowsSetup& setup, Deflater& deflater);

  TPNGObject& image_;
  const TChunkIHDR& header_;
  platform::TStream& stream_;
  PixelLayout written_;
  const CandidateKernels* kernels_ = nullptr;
  // The raw scanline, and the candidates by filter type (0 is the previous
  // scanline; the others only where allowed), each of the full scanline size.
  std::vector<uint8_t> raw_;
  std::array<std::vector<uint8_t>, 5> candidates_;
  CompressionSession session_;
};

RowGatherer ImageDataSave::RequireGatherer(bool by_pass) const {
  const uint8_t color_type = written_.ColorType();
  if (!IsWritableFormat(color_type, written_.bit_depth) || !StoreFitsFormat(header_, written_)) {
    image_.RaiseImageError<EPNGHeaderNotPresent>(msg::kHeaderNotPresent);
  }
  const RowGatherer gather = SelectRowGatherer(color_type, written_.bit_depth, by_pass);
  PNG_INVARIANT(gather != nullptr);
  return gather;
}

RowGatherer ImageDataSave::WholeRowGatherer() const {
  const RowGatherer scalar = RequireGatherer(false);
#ifdef PNGCANVAS_X86_ROW_GATHER
  const std::optional<RowFormat> format = FindRowFormat(written_.ColorType(), written_.bit_depth);
  const bool identity = IsIdentityGamma(image_.InverseGammaLookup.data());
  if (format) {
    if (const RowGatherer vector =
            x86::VectorRowGatherer(ActiveSimdLevel(image_.Settings.SimdCap), *format, identity)) {
      return vector;
    }
  }
#endif
  return scalar;
}

EncoderRowsSetup ImageDataSave::RowsSetup(bool by_pass, RowGatherer gather) {
  EncoderRowsSetup setup;
  setup.written = written_;
  setup.store = header_.StoreLayout;
  setup.pixel_rows = header_.PixelRows;
  setup.alpha_plane = header_.AlphaPlane.get();
  setup.by_pass = by_pass;
  setup.gather = gather;
  setup.inverse_gamma = image_.InverseGammaLookup.data();
  setup.choice.allowed = image_.EncodeFilters & kAllFilters;
  setup.choice.distance = written_.filter_distance;
  setup.choice.kernels = kernels_;
  setup.raw = raw_.data();
  for (int t = 0; t <= 4; ++t) setup.candidates[t] = candidates_[t].data();
  return setup;
}

void ImageDataSave::MakeBuffers() {
  const uint32_t n = written_.scanline_bytes;
  const uint8_t filters = image_.EncodeFilters;
  try {
    raw_.assign(n, 0);
    candidates_[0].assign(n, 0);
    for (int t = 1; t <= 4; ++t) {
      if (filters & (1u << t)) candidates_[t].assign(n, 0);
    }
  } catch (const std::bad_alloc&) {
    platform::Raise<platform::EOutOfMemory>(platform::kOutOfMemoryMessage);
  }
}

template <typename Deflater>
void ImageDataSave::EncodeScanlines(const EncoderRowsSetup& setup, Deflater& deflater) {
  EncoderRows rows(setup);
  FilteredRow row;
  while (rows.Next(row)) {
    deflater.Feed(&row.type, 1);
    deflater.Feed(row.bytes, row.size);
  }
  deflater.Finish();
}

void ImageDataSave::Run() {
  const THeaderFields& f = header_.HeaderFields;
  // Refused before any byte is written: the header already says 0 or 1.
  if (image_.InterlaceOnSave > 1) RaiseDeflateError(image_, kZStreamError);
  if (f.Width > 65535 || f.Height > 65535) {
    image_.RaiseImageError<EPNGSizeExceeds>(msg::kSizeExceeds);
  }
  written_ = LayoutFor(f);
  const bool by_pass = image_.InterlaceOnSave == 1;
  RequireGatherer(by_pass);
  kernels_ = &SelectCandidateKernels(image_.Settings.SimdCap);

  const int32_t chunk_size = OutputWindowSize(image_, written_, by_pass);
  MakeBuffers();
  const RowGatherer gather = by_pass ? RequireGatherer(true) : WholeRowGatherer();
  const uint64_t stream_bytes = EncoderRows::StreamBytes(written_, by_pass);
  if (const uint32_t segment_bytes = DeflateSegmentBytes(stream_bytes, image_.DeflateLevel)) {
    const TCodecSettings& settings = image_.Settings;
    const uint64_t segments = (stream_bytes + segment_bytes - 1) / segment_bytes;
    SegmentedDeflater deflater(
        image_, stream_, image_.DeflateLevel, static_cast<uint32_t>(chunk_size), segment_bytes,
        SegmentHelperCount(segments, settings.HelperThreads), settings.PlaceHelpersOffCaller);
    EncodeScanlines(RowsSetup(by_pass, gather), deflater);
    return;
  }
  try {
    BeginDeflateSession(stream_, image_.DeflateLevel, chunk_size, session_);
  } catch (const std::bad_alloc&) {
    platform::Raise<platform::EOutOfMemory>(platform::kOutOfMemoryMessage);
  }
  // A level outside zlib's range (or no memory) stops the stream from starting.
  if (session_.StartResult() != kZOk) RaiseDeflateError(image_, session_.StartResult());
  IdatDeflater deflater(image_, session_);
  EncodeScanlines(RowsSetup(by_pass, gather), deflater);
  EndDeflateSession(session_);
}

}  // namespace

bool TChunkIDAT::WriteTo(platform::TStream& stream) {
  TPNGObject& image = OwnerImage();
  // Raises EInvalidCast when the first chunk is not the header.
  const TChunkIHDR* header = OwnerHeader();
  if (!header) image.RaiseImageError<EPNGHeaderNotPresent>(msg::kHeaderNotPresent);
  ImageDataSave save(image, *header, stream);
  save.Run();
  return true;
}

}  // namespace png
