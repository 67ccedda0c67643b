// The image data encoder: gathers each scanline from the pixel store,
// filters it, deflates it and writes IDAT chunks as the output window fills.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/exception.h"
#include "platform/stream.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/adam7.h"
#include "png/codec/compression_session.h"
#include "png/codec/filter_candidates.h"
#include "png/codec/filters.h"
#include "png/codec/idat_encode_ring.h"
#include "png/codec/idat_encode_rows.h"
#include "png/codec/row_formats.h"
#include "png/codec/row_gather.h"
#include "png/codec/row_gather_x86.h"
#include "png/codec/row_store.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"
#include "png/invariant.h"

namespace png {

namespace {

[[noreturn]] void RaiseDeflateError(const TPNGObject& image, int code) {
  image.RaiseImageError<EPNGZLIBError>(std::string(msg::kZlibErrorPrefix) + ZlibCodeText(code));
}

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

// Releases the encoder's row buffers when the save ends, normally or through
// an exception.
class EncoderBuffers {
 public:
  explicit EncoderBuffers(TChunkIDAT& chunk) : chunk_(chunk) {}
  ~EncoderBuffers() {
    std::vector<uint8_t>().swap(chunk_.RawRow);
    for (auto& row : chunk_.CandidateRows) std::vector<uint8_t>().swap(row);
  }
  EncoderBuffers(const EncoderBuffers&) = delete;
  EncoderBuffers& operator=(const EncoderBuffers&) = delete;

  // RawRow and the previous scanline always; a candidate only per allowed filter.
  void Make(uint8_t filters) {
    chunk_.RawRow.assign(chunk_.ScanlineSize, 0);
    chunk_.CandidateRows[0].assign(chunk_.ScanlineSize, 0);
    for (int t = 1; t <= 4; ++t) {
      if (filters & (1u << t)) chunk_.CandidateRows[t].assign(chunk_.ScanlineSize, 0);
    }
  }

 private:
  TChunkIDAT& chunk_;
};

void MakeBuffers(EncoderBuffers& buffers, uint8_t filters) {
  try {
    buffers.Make(filters);
  } catch (const std::bad_alloc&) {
    platform::Raise<platform::EOutOfMemory>(platform::kOutOfMemoryMessage);
  }
}

// The gatherer for the header's format, or raises: a header the encoder has
// no gatherer for (or whose store does not match it) is not written.
// What is written: the format the header says, which the IHDR chunk writes.
PixelLayout WrittenLayout(const TChunkIDAT& chunk) {
  const TPNGObject& image = chunk.OwnerImage();
  if (!chunk.CachedHeader) image.RaiseImageError<EPNGHeaderNotPresent>(msg::kHeaderNotPresent);
  return LayoutFor(chunk.CachedHeader->HeaderFields);
}

RowGatherer RequireGatherer(const TChunkIDAT& chunk, const PixelLayout& written, bool by_pass) {
  const uint8_t color_type = written.ColorType();
  if (!IsWritableFormat(color_type, written.bit_depth) ||
      !StoreFitsFormat(*chunk.CachedHeader, written)) {
    chunk.OwnerImage().RaiseImageError<EPNGHeaderNotPresent>(msg::kHeaderNotPresent);
  }
  const RowGatherer gather = SelectRowGatherer(color_type, written.bit_depth, by_pass);
  PNG_INVARIANT(gather != nullptr);
  return gather;
}

// The whole-row gatherer: a vector one where the CPU and the format allow it
// (truecolour with an identity inverse gamma table), else the scalar one.
RowGatherer WholeRowGatherer(const TChunkIDAT& chunk, const PixelLayout& written) {
  const RowGatherer scalar = RequireGatherer(chunk, written, false);
#ifdef PNGCANVAS_X86_ROW_GATHER
  const std::optional<RowFormat> format = FindRowFormat(written.ColorType(), written.bit_depth);
  const bool identity = IsIdentityGamma(chunk.OwnerImage().InverseGammaLookup.data());
  if (format) {
    if (const RowGatherer vector = x86::VectorRowGatherer(
            ActiveSimdLevel(chunk.OwnerImage().Settings.SimdCap), *format, identity)) {
      return vector;
    }
  }
#endif
  return scalar;
}

FilterChoice ChoiceFor(const TChunkIDAT& chunk, const CandidateKernels* kernels) {
  FilterChoice choice;
  choice.allowed = chunk.OwnerImage().EncodeFilters & kAllFilters;
  choice.distance = chunk.FilterDistance;
  choice.kernels = kernels ? kernels : &SelectCandidateKernels(chunk.OwnerImage().Settings.SimdCap);
  return choice;
}

// The row work of one save, read once here on the caller's thread: a worker
// must not read the chunk or the image while the caller's thread runs on.
EncoderRowsSetup RowsSetup(TChunkIDAT& chunk, const PixelLayout& written, bool by_pass,
                           RowGatherer gather, const CandidateKernels* kernels) {
  const TChunkIHDR& header = *chunk.CachedHeader;
  EncoderRowsSetup setup;
  setup.written = written;
  setup.store = header.StoreLayout;
  setup.pixel_rows = header.PixelRows;
  setup.alpha_plane = header.AlphaPlane.get();
  setup.by_pass = by_pass;
  setup.gather = gather;
  setup.inverse_gamma = chunk.OwnerImage().InverseGammaLookup.data();
  setup.choice = ChoiceFor(chunk, kernels);
  // WriteTo makes every buffer at the full scanline size before the first row.
  const uint32_t n = written.scanline_bytes;
  PNG_INVARIANT(chunk.RawRow.size() >= n && chunk.CandidateRows[0].size() >= n);
  setup.raw = chunk.RawRow.data();
  for (int t = 0; t <= 4; ++t) {
    PNG_INVARIANT(!(setup.choice.allowed & (1u << t)) || chunk.CandidateRows[t].size() >= n);
    setup.candidates[t] = chunk.CandidateRows[t].data();
  }
  return setup;
}

// Gathers, filters and deflates every scanline of the save in order: on a
// worker and the caller's thread where the image is large enough, else here
// alone. The bytes given to zlib, and the calls, are the same either way.
void EncodeScanlines(TChunkIDAT& chunk, CompressionSession& context,
                     const EncoderRowsSetup& setup) {
  EncoderRows rows(setup);
  const uint32_t row_bytes = setup.written.scanline_bytes;
  const TCodecSettings& settings = chunk.OwnerImage().Settings;
  const uint32_t slots = EncodeRingSlots(EncoderRows::StreamBytes(setup.written, setup.by_pass),
                                         EncoderRows::ScanlineCount(setup.written, setup.by_pass),
                                         row_bytes, settings.HelperThreads);
  if (slots != 0) {
    // Without memory for the ring the save runs on one thread.
    std::optional<FilteredRowRing> ring;
    try {
      ring.emplace(slots, row_bytes);
    } catch (const std::bad_alloc&) {
      ring.reset();
    }
    if (ring) {
      ring->Start([&rows](FilteredRow& row) { return rows.Next(row); },
                  settings.PlaceHelpersOffCaller);
      while (const FilteredRow* row = ring->Next()) {
        chunk.FeedDeflater(context, &row->type, 1);
        chunk.FeedDeflater(context, row->bytes, row->size);
        ring->Release();
      }
      ring->Join();
      return;
    }
  }
  FilteredRow row;
  while (rows.Next(row)) {
    chunk.FeedDeflater(context, &row.type, 1);
    chunk.FeedDeflater(context, row.bytes, row.size);
  }
}

}  // namespace

bool TChunkIDAT::WriteTo(platform::TStream& stream) {
  TPNGObject& image = OwnerImage();
  // Raises EInvalidCast when the first chunk is not the header.
  CachedHeader = OwnerHeader();
  if (!CachedHeader) image.RaiseImageError<EPNGHeaderNotPresent>(msg::kHeaderNotPresent);
  const THeaderFields& f = CachedHeader->HeaderFields;
  // Refused before any byte is written: the header already says 0 or 1.
  if (image.InterlaceOnSave > 1) RaiseDeflateError(image, kZStreamError);
  if (f.Width > 65535 || f.Height > 65535) {
    image.RaiseImageError<EPNGSizeExceeds>(msg::kSizeExceeds);
  }
  const PixelLayout written = LayoutFor(f);
  CachedWidth = static_cast<int32_t>(written.width);
  CachedHeight = static_cast<int32_t>(written.height);
  ScanlineSize = written.scanline_bytes;
  FilterDistance = written.filter_distance;
  const bool by_pass = image.InterlaceOnSave == 1;
  RequireGatherer(*this, written, by_pass);
  candidate_kernels_ = &SelectCandidateKernels(image.Settings.SimdCap);

  const int32_t chunk_size = OutputWindowSize(image, written, by_pass);
  EncoderBuffers buffers(*this);
  CompressionSession session;
  MakeBuffers(buffers, image.EncodeFilters);
  try {
    BeginDeflateSession(stream, image.DeflateLevel, chunk_size, session);
  } catch (const std::bad_alloc&) {
    platform::Raise<platform::EOutOfMemory>(platform::kOutOfMemoryMessage);
  }
  // A level outside zlib's range (or no memory) stops the stream from starting.
  if (session.StartResult() != kZOk) RaiseDeflateError(image, session.StartResult());
  if (by_pass) {
    EncodeRowsByPass(stream, session);
  } else {
    EncodeRowsInOrder(stream, session);
  }
  EndDeflateSession(session);
  return true;
}

void TChunkIDAT::EncodeRowsInOrder(platform::TStream& /*stream*/, CompressionSession& context) {
  const PixelLayout written = WrittenLayout(*this);
  EncodeScanlines(
      *this, context,
      RowsSetup(*this, written, false, WholeRowGatherer(*this, written), candidate_kernels_));
  FinishDeflater(context);
}

void TChunkIDAT::EncodeRowsByPass(platform::TStream& /*stream*/, CompressionSession& context) {
  const PixelLayout written = WrittenLayout(*this);
  EncodeScanlines(
      *this, context,
      RowsSetup(*this, written, true, RequireGatherer(*this, written, true), candidate_kernels_));
  ScanlineSize = written.pass_scanline_bytes[6];  // the last pass's, as the loop leaves it
  FinishDeflater(context);
}

uint8_t TChunkIDAT::ChooseRowFilter() {
  const FilterChoice choice = ChoiceFor(*this, candidate_kernels_);
  const uint32_t n = ScanlineSize;
  PNG_INVARIANT(RawRow.size() >= n && CandidateRows[0].size() >= n);
  uint8_t* candidates[5];
  for (int t = 0; t <= 4; ++t) {
    PNG_INVARIANT(!(choice.allowed & (1u << t)) || CandidateRows[t].size() >= n);
    candidates[t] = CandidateRows[t].data();
  }
  return ChooseScanlineFilter(choice, RawRow.data(), candidates, n);
}

void TChunkIDAT::FeedDeflater(CompressionSession& context, const uint8_t* bytes, uint32_t count) {
  const auto window = static_cast<uint32_t>(context.WorkBuffer.size());
  context.SetInput(bytes, count);
  while (context.AvailableInput() > 0) {
    // A failing step (Z_BUF_ERROR included: no progress is possible) ends the
    // save; looping on it would never end.
    const int code = context.Deflate(false);
    if (code < 0) RaiseDeflateError(OwnerImage(), code);
    if (context.AvailableOutput() == 0) {
      EmitIdatChunk(*context.IoStream, context.WorkBuffer.data(), window);
      context.SetOutput(context.WorkBuffer.data(), window);
    }
  }
}

void TChunkIDAT::FinishDeflater(CompressionSession& context) {
  const auto window = static_cast<uint32_t>(context.WorkBuffer.size());
  context.SetInput(nullptr, 0);
  for (;;) {
    const uint8_t* before = context.NextOutput();
    const int code = context.Deflate(true);
    if (code < 0) RaiseDeflateError(OwnerImage(), code);
    const uint32_t used = window - context.AvailableOutput();
    if (code == kZStreamEnd) {
      if (used != 0) EmitIdatChunk(*context.IoStream, context.WorkBuffer.data(), used);
      context.SetOutput(context.WorkBuffer.data(), window);
      return;
    }
    if (context.AvailableOutput() == 0) {
      EmitIdatChunk(*context.IoStream, context.WorkBuffer.data(), window);
      context.SetOutput(context.WorkBuffer.data(), window);
    } else if (context.NextOutput() == before) {
      RaiseDeflateError(OwnerImage(), kZBufError);  // no progress: never spin
    }
  }
}

void TChunkIDAT::EmitIdatChunk(platform::TStream& stream, const uint8_t* bytes, uint32_t count) {
  uint8_t field[4];
  StoreBigEndian32(field, count);
  stream.Write(field, 4);
  stream.Write(kIDAT.bytes.data(), 4);
  if (count != 0) stream.Write(bytes, count);
  uint32_t crc = AccumulateCrc(0xFFFFFFFFu, kIDAT.bytes.data(), 4);
  crc = AccumulateCrc(crc, bytes, count) ^ 0xFFFFFFFFu;
  StoreBigEndian32(field, crc);
  stream.Write(field, 4);
}

}  // namespace png
