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

// Bytes of the uncompressed data stream: a filter-type byte and the
// scanline for every row (of every non-empty pass).
uint64_t RawStreamSize(const PixelLayout& written, bool by_pass) {
  if (!by_pass) return uint64_t{written.height} * (uint64_t{written.scanline_bytes} + 1);
  uint64_t total = 0;
  for (int pass = 1; pass <= 7; ++pass) {
    const uint64_t bytes = written.pass_scanline_bytes[static_cast<size_t>(pass - 1)];
    if (bytes != 0) {
      total += static_cast<uint64_t>(Adam7PassHeight(written.height, pass)) * (bytes + 1);
    }
  }
  return total;
}

// The output window: IdatSplitSize, capped at the largest chunk length the
// format allows, and never larger than the whole compressed stream can be
// (so a huge split setting does not cost a huge buffer for a small image).
int32_t OutputWindowSize(const TPNGObject& image, const PixelLayout& written, bool by_pass) {
  const uint64_t split = std::min<uint64_t>(image.IdatSplitSize(), kMaxChunkLength);
  const uint64_t raw = RawStreamSize(written, by_pass);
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
    if (const RowGatherer vector = x86::VectorRowGatherer(ActiveSimdLevel(), *format, identity)) {
      return vector;
    }
  }
#endif
  return scalar;
}

GatherFrame FrameFor(const TChunkIDAT& chunk, const PixelLayout& written) {
  GatherFrame frame;
  frame.width = written.width;
  frame.scanline_size = chunk.ScanlineSize;
  frame.bit_depth = written.bit_depth;
  frame.inverse_gamma = chunk.OwnerImage().InverseGammaLookup.data();
  return frame;
}

// Image row y (0 = top) of the store, and of the alpha plane (null without one).
const uint8_t* SourceRow(const TChunkIHDR& header, int32_t y) {
  if (!header.PixelRows) return nullptr;
  return header.StoreLayout.StoreRow<const uint8_t>(header.PixelRows, y);
}

const uint8_t* AlphaRow(const TChunkIHDR& header, int32_t y) {
  if (!header.AlphaPlane) return nullptr;
  return header.StoreLayout.AlphaRow<const uint8_t>(header.AlphaPlane.get(), y);
}

}  // namespace

// Points the encoder's record at a TDeflatedImageData for one run of the rows
// (none when record is null), and back when the run ends, also through an
// exception. Without deflate, the rows are collected and not deflated.
class RecordScope {
 public:
  RecordScope(TChunkIDAT& chunk, TDeflatedImageData* record, bool deflate) : chunk_(chunk) {
    chunk_.filtered_record_ = record ? &record->Filtered : nullptr;
    chunk_.compressed_record_ = record && deflate ? &record->Compressed : nullptr;
    chunk_.deflate_ = deflate;
  }
  ~RecordScope() {
    chunk_.filtered_record_ = nullptr;
    chunk_.compressed_record_ = nullptr;
    chunk_.deflate_ = true;
  }
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;

 private:
  TChunkIDAT& chunk_;
};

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
  candidate_kernels_ = &SelectCandidateKernels();

  const int32_t chunk_size = OutputWindowSize(image, written, by_pass);
  EncoderBuffers buffers(*this);
  if (image.ReuseImageData) {
    MakeBuffers(buffers, image.EncodeFilters);
    if (WriteRecordedImageData(stream, *image.ReuseImageData, written,
                               static_cast<uint32_t>(chunk_size))) {
      if (image.RecordImageData) *image.RecordImageData = *image.ReuseImageData;
      return true;
    }
    ScanlineSize = written.scanline_bytes;  // the Adam7 passes set their own
  }
  CompressionSession session;
  MakeBuffers(buffers, image.EncodeFilters);
  try {
    BeginDeflateSession(stream, image.DeflateLevel, chunk_size, session);
  } catch (const std::bad_alloc&) {
    platform::Raise<platform::EOutOfMemory>(platform::kOutOfMemoryMessage);
  }
  // A level outside zlib's range (or no memory) stops the stream from starting.
  if (session.StartResult() != kZOk) RaiseDeflateError(image, session.StartResult());
  TDeflatedImageData record;
  const RecordScope recording(*this, image.RecordImageData ? &record : nullptr, true);
  if (by_pass) {
    EncodeRowsByPass(stream, session);
  } else {
    EncodeRowsInOrder(stream, session);
  }
  EndDeflateSession(session);
  if (image.RecordImageData) {
    record.Width = written.width;
    record.Height = written.height;
    record.BitDepth = written.bit_depth;
    record.ColorType = written.ColorType();
    record.Interlace = image.InterlaceOnSave;
    record.Level = image.DeflateLevel;
    record.ChunkSize = static_cast<uint32_t>(chunk_size);
    *image.RecordImageData = std::move(record);
  }
  return true;
}

bool TChunkIDAT::WriteRecordedImageData(platform::TStream& stream,
                                        const TDeflatedImageData& recorded,
                                        const PixelLayout& written, uint32_t chunk_size) {
  const TPNGObject& image = OwnerImage();
  if (recorded.Compressed.empty() || chunk_size == 0 || recorded.Width != written.width ||
      recorded.Height != written.height || recorded.BitDepth != written.bit_depth ||
      recorded.ColorType != written.ColorType() || recorded.Interlace != image.InterlaceOnSave ||
      recorded.Level != image.DeflateLevel || recorded.ChunkSize != chunk_size) {
    return false;
  }
  // The rows this save would deflate, collected without deflating them.
  TDeflatedImageData mine;
  mine.Filtered.reserve(recorded.Filtered.size());
  {
    const RecordScope collecting(*this, &mine, false);
    CompressionSession idle;
    if (image.InterlaceOnSave == 1) {
      EncodeRowsByPass(stream, idle);
    } else {
      EncodeRowsInOrder(stream, idle);
    }
  }
  if (mine.Filtered != recorded.Filtered) return false;
  const std::vector<uint8_t>& bytes = recorded.Compressed;
  for (size_t at = 0; at < bytes.size(); at += chunk_size) {
    EmitIdatChunk(stream, bytes.data() + at,
                  static_cast<uint32_t>(std::min<size_t>(chunk_size, bytes.size() - at)));
  }
  return true;
}

void TChunkIDAT::EncodeRowsInOrder(platform::TStream& /*stream*/, CompressionSession& context) {
  const PixelLayout written = WrittenLayout(*this);
  const RowGatherer gather = WholeRowGatherer(*this, written);
  const GatherFrame frame = FrameFor(*this, written);
  for (int32_t y = 0; y < CachedHeight; ++y) {
    gather(frame, 0, SourceRow(*CachedHeader, y), AlphaRow(*CachedHeader, y), RawRow.data());
    const uint8_t type = ChooseRowFilter();
    FeedDeflater(context, &type, 1);
    FeedDeflater(context, CandidateRows[type].data(), ScanlineSize);
  }
  FinishDeflater(context);
}

void TChunkIDAT::EncodeRowsByPass(platform::TStream& /*stream*/, CompressionSession& context) {
  const PixelLayout written = WrittenLayout(*this);
  const RowGatherer gather = RequireGatherer(*this, written, true);
  for (int pass = 1; pass <= 7; ++pass) {
    const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
    ScanlineSize = written.pass_scanline_bytes[static_cast<size_t>(pass - 1)];
    // The first scanline of every pass is filtered against zeros.
    PNG_INVARIANT(CandidateRows[0].size() >= ScanlineSize);
    std::fill_n(CandidateRows[0].begin(), ScanlineSize, uint8_t{0});
    if (ScanlineSize == 0) continue;
    const GatherFrame frame = FrameFor(*this, written);
    for (int64_t y = p.starting_row; y < CachedHeight; y += p.row_step) {
      const auto row = static_cast<int32_t>(y);
      gather(frame, pass, SourceRow(*CachedHeader, row), AlphaRow(*CachedHeader, row),
             RawRow.data());
      const uint8_t type = ChooseRowFilter();
      FeedDeflater(context, &type, 1);
      FeedDeflater(context, CandidateRows[type].data(), ScanlineSize);
    }
  }
  FinishDeflater(context);
}

uint8_t TChunkIDAT::ChooseRowFilter() {
  const uint8_t allowed = OwnerImage().EncodeFilters & kAllFilters;
  const uint32_t n = ScanlineSize;
  const uint32_t s = FilterDistance;
  // WriteTo makes every buffer at the full scanline size before the first row.
  PNG_INVARIANT(RawRow.size() >= n && CandidateRows[0].size() >= n);
  PNG_INVARIANT(!(allowed & kFilterSub) || CandidateRows[1].size() >= n);
  PNG_INVARIANT(!(allowed & kFilterUp) || CandidateRows[2].size() >= n);
  PNG_INVARIANT(!(allowed & kFilterAverage) || CandidateRows[3].size() >= n);
  PNG_INVARIANT(!(allowed & kFilterPaeth) || CandidateRows[4].size() >= n);
  const CandidateKernels& kernels =
      candidate_kernels_ ? *candidate_kernels_ : SelectCandidateKernels();
  const uint8_t* r = RawRow.data();
  uint8_t* prior = CandidateRows[0].data();
  // A single allowed filter is used unscored; with several, each candidate
  // is scored as it is built. Every candidate reads the previous scanline,
  // so the raw row only replaces it once they are all made.
  const bool single = (allowed & (allowed - 1)) == 0;
  uint8_t chosen = 0;
  if (single) {
    for (uint8_t t = 1; t <= 4; ++t) {
      if (allowed == (1u << t)) {
        kernels.build[t](r, prior, CandidateRows[t].data(), n, s);
        chosen = t;
      }
    }
  } else {
    uint32_t best_score = 0;
    for (uint8_t t = 0; t <= 4; ++t) {
      if (!(allowed & (1u << t))) continue;
      const uint32_t score = kernels.build_and_score[t](r, prior, CandidateRows[t].data(), n, s);
      // Ties keep the lower type; nothing above 0 keeps None.
      if (score > best_score) {
        chosen = t;
        best_score = score;
      }
    }
  }
  // The None candidate, and the previous scanline of the next call.
  if (n != 0) std::memcpy(prior, r, n);
  return chosen;
}

void TChunkIDAT::FeedDeflater(CompressionSession& context, const uint8_t* bytes, uint32_t count) {
  if (filtered_record_) filtered_record_->insert(filtered_record_->end(), bytes, bytes + count);
  if (!deflate_) return;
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
  if (!deflate_) return;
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
  if (compressed_record_)
    compressed_record_->insert(compressed_record_->end(), bytes, bytes + count);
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
