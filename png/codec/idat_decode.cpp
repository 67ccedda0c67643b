// The image data decoder: reads across the run of IDAT chunks (checking each
// chunk's CRC), inflates them as one zlib stream, undoes the row filters
// sequentially or in the seven Adam7 passes, and stores each row straight into
// the header's pixel store.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/stream.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/adam7.h"
#include "png/codec/compression_session.h"
#include "png/codec/filters.h"
#include "png/codec/idat_inflater.h"
#include "png/codec/row_pipeline.h"
#include "png/codec/row_store.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"
#include "png/invariant.h"

namespace png {

namespace {

// The row buffers live for one ReadFrom, also when an error passes through.
class RowBufferScope {
 public:
  explicit RowBufferScope(TChunkIDAT& chunk, size_t row_size) : chunk_(chunk) {
    chunk_.RowBuffers[0].assign(row_size, 0);
    chunk_.RowBuffers[1].assign(row_size, 0);
  }
  ~RowBufferScope() {
    for (auto& buffer : chunk_.RowBuffers) std::vector<uint8_t>().swap(buffer);
  }
  RowBufferScope(const RowBufferScope&) = delete;
  RowBufferScope& operator=(const RowBufferScope&) = delete;

 private:
  TChunkIDAT& chunk_;
};

RowStoreContext MakeRowStoreContext(const TChunkIDAT& chunk) {
  RowStoreContext context;
  context.width = static_cast<uint32_t>(chunk.CachedWidth);
  context.scanline_size = chunk.ScanlineSize;
  context.bit_depth = chunk.CachedHeader->StoreLayout.bit_depth;
  context.gamma = chunk.OwnerImage().GammaLookup.data();
  return context;
}

// Image row y (0 = top) of the store and of the alpha plane (null without one).
uint8_t* PixelRowOf(const TChunkIHDR& header, int64_t y) {
  return header.StoreLayout.StoreRow(header.PixelRows, y);
}

uint8_t* AlphaRowOf(const TChunkIHDR& header, int64_t y) {
  uint8_t* plane = header.AlphaPlane.get();
  return plane ? header.StoreLayout.AlphaRow(plane, y) : nullptr;
}

// Image rows from the top that are unfiltered and stored (DecodeRowLimit).
int64_t StoredRowCount(const TChunkIDAT& chunk) {
  return std::min<int64_t>(chunk.CachedHeight, chunk.OwnerImage().DecodeRowLimit);
}

// A row cut short by the end of the input: the bytes that never came count as
// zero rather than as what the buffer held two rows ago.
void ClearUndelivered(std::vector<uint8_t>& row, int32_t delivered) {
  std::fill(row.begin() + delivered, row.end(), uint8_t{0});
}

// Watches for the last stored row, for the image's OnRowLimitReached.
RowLimitWatch MakeLimitWatch(const TChunkIDAT& chunk, bool adam7) {
  const TPNGObject& image = chunk.OwnerImage();
  RowLimitWatch watch(StoredRowTotal(chunk.CachedHeader->StoreLayout, adam7, StoredRowCount(chunk)),
                      image.OnRowLimitReached);
  watch.Start();
  return watch;
}

// Sources of image data for the decode loops. Fill delivers the next count
// bytes and returns how many came (fewer only when the input ends), or -1
// when the fast engine gives the run up.
struct ZlibRows {
  TChunkIDAT& chunk;
  CompressionSession& session;
  int32_t Fill(uint8_t* target, int32_t count) {
    return chunk.InflateIntoRow(session, target, count);
  }
};

struct FastRows {
  IdatFastInflater& inflater;
  int32_t Fill(uint8_t* target, int32_t count) {
    return inflater.Fill(target, static_cast<uint32_t>(count)) ? count : -1;
  }
};

// Non-interlaced rows, top to bottom. False when the source gave up.
template <class Rows>
bool DecodeRowsInOrder(TChunkIDAT& chunk, Rows& rows, RowLimitWatch& limit_watch) {
  const PixelLayout& layout = chunk.CachedHeader->StoreLayout;
  const TPNGObject& image = chunk.OwnerImage();
  const RowStoreRoutine store =
      SelectRowStore(layout.ColorType(), layout.bit_depth,
                     IsIdentityGamma(image.GammaLookup.data()), image.Settings.SimdCap);
  PNG_INVARIANT(store != nullptr && chunk.CachedHeader->PixelRows != nullptr);
  const RowStoreContext row_context = MakeRowStoreContext(chunk);
  const auto row_size = static_cast<int32_t>(chunk.ScanlineSize + 1);
  const int64_t stored_rows = StoredRowCount(chunk);
  for (int32_t y = 0; y < chunk.CachedHeight; ++y) {
    std::vector<uint8_t>& row = chunk.RowBuffers[chunk.CurrentRow];
    const int32_t delivered = rows.Fill(row.data(), row_size);
    if (delivered < 0) return false;
    if (delivered == 0) return true;  // the remaining rows keep their zero bytes
    if (y >= stored_rows) continue;   // inflated and checked, never unfiltered
    if (delivered < row_size) ClearUndelivered(row, delivered);
    chunk.UnfilterRow();
    store(row_context, row.data() + 1, PixelRowOf(*chunk.CachedHeader, y),
          AlphaRowOf(*chunk.CachedHeader, y));
    chunk.CurrentRow ^= 1;
    limit_watch.RowStored();
  }
  return true;
}

// The seven Adam7 passes. False when the source gave up.
template <class Rows>
bool DecodeRowsByPass(TChunkIDAT& chunk, Rows& rows, RowLimitWatch& limit_watch) {
  const PixelLayout& layout = chunk.CachedHeader->StoreLayout;
  const TPNGObject& image = chunk.OwnerImage();
  const PassRowStoreRoutine store =
      SelectPassRowStore(layout.ColorType(), layout.bit_depth,
                         IsIdentityGamma(image.GammaLookup.data()), image.Settings.SimdCap);
  PNG_INVARIANT(store != nullptr && chunk.CachedHeader->PixelRows != nullptr);
  const RowStoreContext row_context = MakeRowStoreContext(chunk);
  const int64_t stored_rows = StoredRowCount(chunk);
  for (int pass = 1; pass <= 7; ++pass) {
    const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
    chunk.ScanlineSize = layout.pass_scanline_bytes[static_cast<size_t>(pass - 1)];
    // The first row of every pass sees an all-zero prior row.
    std::vector<uint8_t>& prior = chunk.RowBuffers[chunk.CurrentRow ^ 1];
    std::fill(prior.begin(), prior.begin() + chunk.ScanlineSize + 1, uint8_t{0});
    if (chunk.ScanlineSize == 0) continue;  // no column of this pass: no bytes in the stream
    const auto row_size = static_cast<int32_t>(chunk.ScanlineSize + 1);
    for (int32_t y = p.starting_row; y < chunk.CachedHeight; y += p.row_step) {
      std::vector<uint8_t>& row = chunk.RowBuffers[chunk.CurrentRow];
      const int32_t delivered = rows.Fill(row.data(), row_size);
      if (delivered < 0) return false;
      if (delivered == 0) break;
      if (y >= stored_rows) continue;  // the rest of the pass is inflated only
      if (delivered < row_size) ClearUndelivered(row, delivered);
      chunk.UnfilterRow();
      store(row_context, pass, row.data() + 1, PixelRowOf(*chunk.CachedHeader, y),
            AlphaRowOf(*chunk.CachedHeader, y));
      chunk.CurrentRow ^= 1;
      limit_watch.RowStored();
    }
  }
  return true;
}

// Filtered bytes (filter-type bytes included) the whole image asks for.
uint64_t FilteredImageBytes(const PixelLayout& layout, int interlace) {
  if (interlace == 0) return (uint64_t{layout.scanline_bytes} + 1) * layout.height;
  uint64_t total = 0;
  for (size_t pass = 0; pass < 7; ++pass) {
    const Adam7Pass& p = Adam7Passes[pass];
    const uint64_t bytes = layout.pass_scanline_bytes[pass];
    if (bytes == 0 || p.starting_row >= layout.height) continue;
    total += (bytes + 1) * ((layout.height - p.starting_row + p.row_step - 1) / p.row_step);
  }
  return total;
}

// The worker's share of a decode: unfiltering and storing the rows.
RowPipelineJob MakePipelineJob(const TChunkIDAT& chunk, const UnfilterKernels& kernels,
                               bool adam7) {
  const TChunkIHDR& header = *chunk.CachedHeader;
  const PixelLayout& layout = header.StoreLayout;
  const TPNGObject& image = chunk.OwnerImage();
  const bool identity = IsIdentityGamma(image.GammaLookup.data());
  const SimdLevel cap = image.Settings.SimdCap;
  RowPipelineJob job;
  job.layout = &layout;
  job.adam7 = adam7;
  job.stored_rows = StoredRowCount(chunk);
  job.kernels = &kernels;
  job.context = MakeRowStoreContext(chunk);
  if (adam7) {
    job.pass_store = SelectPassRowStore(layout.ColorType(), layout.bit_depth, identity, cap);
  } else {
    job.store = SelectRowStore(layout.ColorType(), layout.bit_depth, identity, cap);
  }
  job.helper_threads = image.Settings.HelperThreads;
  job.place_helper = image.Settings.PlaceHelpersOffCaller;
  job.pixel_rows = header.PixelRows;
  job.alpha_plane = header.AlphaPlane.get();
  PNG_INVARIANT((adam7 ? job.pass_store != nullptr : job.store != nullptr) &&
                job.pixel_rows != nullptr);
  return job;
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

}  // namespace

bool TChunkIDAT::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  TPNGObject& image = OwnerImage();
  CachedHeader = &image.HeaderChunk();
  // The data fills the store as it was laid out; the fields play no part.
  const PixelLayout& layout = CachedHeader->StoreLayout;
  // Formats the codec does not decode, empty images and stores that were
  // never made are refused before any data is read.
  if (!layout.supported || layout.width == 0 || layout.height == 0 ||
      CachedHeader->PixelRows == nullptr || (layout.alpha_plane && !CachedHeader->AlphaPlane)) {
    image.RaiseImageError<EPngInvalidIHDR>(msg::kInvalidIHDR);
  }
  if (length < 0) image.RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);

  if (CachedHeader->PaletteInUse) FillGreyColourTable();
  CachedWidth = static_cast<int32_t>(layout.width);
  CachedHeight = static_cast<int32_t>(layout.height);
  running_crc_ = AccumulateCrc(0xFFFFFFFFu, type.bytes.data(), 4);
  ScanlineSize = layout.scanline_bytes;
  FilterDistance = layout.filter_distance;
  unfilter_ = std::make_unique<UnfilterKernels>(
      SelectUnfilterKernels(FilterDistance, image.Settings.SimdCap));

  PayloadEnd = stream.Position() + length;
  {
    const RowBufferScope buffers(*this, size_t{ScanlineSize} + 1);
    if (!DecodeWithFastEngine(stream)) {
      CompressionSession session;
      BeginInflateSession(stream, session);
      CurrentRow = 1;  // the first row's prior row (buffer 0) is all zero
      if (image.InterlaceOnSave == 0) {
        DecodeSequentialRows(session);
      } else if (image.InterlaceOnSave == 1) {
        DecodeAdam7Passes(session);
      }
      SkipRestOfPayload(session);
      EndInflateSession(session);
    }
  }
  CheckStoredCrc(stream);
  return true;
}

bool TChunkIDAT::DecodeWithFastEngine(platform::TStream& stream) {
  TPNGObject& image = OwnerImage();
  // A stream that cannot tell its size may not seek back for the replay.
  if (!FastInflateBuiltIn() || !image.Settings.FastInflate || stream.Size() < 0 ||
      (image.InterlaceOnSave != 0 && image.InterlaceOnSave != 1)) {
    return false;
  }
  const uint64_t image_bytes = FilteredImageBytes(CachedHeader->StoreLayout, image.InterlaceOnSave);
  if (image_bytes == 0) return false;
  const int64_t run_start = stream.Position();
  const IdatRunPosition start{PayloadEnd, running_crc_};
  const uint32_t scanline_size = ScanlineSize;
  {
    IdatFastInflater inflater(stream, start, image_bytes);
    const bool adam7 = image.InterlaceOnSave == 1;
    RowLimitWatch limit_watch = MakeLimitWatch(*this, adam7);
    RowPipelineJob job = MakePipelineJob(*this, *unfilter_, adam7);
    job.limit_watch = &limit_watch;
    const PipelineOutcome outcome = DecodeRowsOnTwoThreads(job, inflater);
    bool decoded = outcome == PipelineOutcome::Decoded;
    if (outcome == PipelineOutcome::NotStarted) {
      FastRows rows{inflater};
      CurrentRow = 1;  // the first row's prior row (buffer 0) is all zero
      decoded = adam7 ? DecodeRowsByPass(*this, rows, limit_watch)
                      : DecodeRowsInOrder(*this, rows, limit_watch);
    }
    if (decoded && inflater.Finish()) {
      PayloadEnd = inflater.position().payload_end;
      running_crc_ = inflater.position().running_crc;
      return true;
    }
  }
  // zlib replays the run from its first IDAT chunk, on a fresh store.
  CountFastInflateFallback();
  stream.Seek(run_start - stream.Position());
  PayloadEnd = start.payload_end;
  running_crc_ = start.running_crc;
  ScanlineSize = scanline_size;
  for (auto& buffer : RowBuffers) std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  ClearStore(*CachedHeader);
  return false;
}

void TChunkIDAT::CheckStoredCrc(platform::TStream& stream) {
  uint8_t stored[4] = {};
  if (ReadFully(stream, stored, 4) != 4 ||
      LoadBigEndian32(stored) != (running_crc_ ^ 0xFFFFFFFFu)) {
    OwnerImage().RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);
  }
}

void TChunkIDAT::EnterNextChunk(platform::TStream& stream) {
  CheckStoredCrc(stream);
  uint8_t frame[8] = {};
  if (ReadFully(stream, frame, 8) != 8 || !(ChunkTag::FromBytes(frame + 4) == kIDAT)) {
    OwnerImage().RaiseImageError<EPNGMissingMultipleIDAT>(msg::kMissingMultipleIDAT);
  }
  const uint32_t length = LoadBigEndian32(frame);
  if (length > kMaxChunkLength) OwnerImage().RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);
  running_crc_ = AccumulateCrc(0xFFFFFFFFu, frame + 4, 4);
  PayloadEnd = stream.Position() + int64_t{length};
}

void TChunkIDAT::SkipRestOfPayload(CompressionSession& context) {
  platform::TStream& stream = *context.IoStream;
  uint8_t* buffer = context.WorkBuffer.data();
  while (stream.Position() < PayloadEnd) {
    const int64_t want = std::min<int64_t>(PayloadEnd - stream.Position(), kInflateWorkBufferSize);
    const int64_t got = stream.Read(buffer, want);
    if (got <= 0) return;  // the input ended; the CRC read will fail
    running_crc_ = AccumulateCrc(running_crc_, buffer, got);
  }
}

int32_t TChunkIDAT::InflateIntoRow(CompressionSession& context, uint8_t* target, int32_t count) {
  if (count <= 0) return 0;
  platform::TStream& stream = *context.IoStream;
  TPNGObject& image = OwnerImage();
  context.SetOutput(target, static_cast<uint32_t>(count));
  while (context.AvailableOutput() > 0) {
    if (context.AvailableInput() == 0) {
      // Each pass reads a CRC and a chunk header or raises, so empty IDAT
      // chunks inside the run are passed over without looping for ever.
      while (stream.Position() >= PayloadEnd) EnterNextChunk(stream);
      const int64_t want =
          std::min<int64_t>(PayloadEnd - stream.Position(), kInflateWorkBufferSize);
      const int64_t got = stream.Read(context.WorkBuffer.data(), want);
      if (got <= 0) return count - static_cast<int32_t>(context.AvailableOutput());
      running_crc_ = AccumulateCrc(running_crc_, context.WorkBuffer.data(), got);
      context.SetInput(context.WorkBuffer.data(), static_cast<uint32_t>(got));
    }
    const int result = context.Inflate();
    // No PNG uses a preset dictionary; asking for one is corrupt data, and
    // zlib would make no further progress.
    if (result < 0 || result == kZNeedDict) {
      image.RaiseImageError<EPNGZLIBError>(std::string(msg::kZlibErrorPrefix) +
                                           ZlibCodeText(result));
    }
    if (result == kZStreamEnd && context.AvailableOutput() > 0) {
      image.RaiseImageError<EPNGMissingMultipleIDAT>(msg::kMissingMultipleIDAT);
    }
  }
  return count;
}

void TChunkIDAT::DecodeSequentialRows(CompressionSession& context) {
  ZlibRows rows{*this, context};
  RowLimitWatch limit_watch = MakeLimitWatch(*this, false);
  DecodeRowsInOrder(*this, rows, limit_watch);
}

void TChunkIDAT::DecodeAdam7Passes(CompressionSession& context) {
  ZlibRows rows{*this, context};
  RowLimitWatch limit_watch = MakeLimitWatch(*this, true);
  DecodeRowsByPass(*this, rows, limit_watch);
}

void TChunkIDAT::UnfilterRow() {
  uint8_t* row = RowBuffers[CurrentRow].data();
  const uint8_t* prior = RowBuffers[CurrentRow ^ 1].data();
  PNG_INVARIANT(unfilter_ && unfilter_->distance == FilterDistance);
  unfilter_->Run(row[0], row + 1, prior + 1, ScanlineSize);
}

void TChunkIDAT::FillGreyColourTable() {
  if (CachedHeader == nullptr) CachedHeader = OwnerHeader();
  if (CachedHeader == nullptr) return;
  const ColorKind color = ColorKindOf(CachedHeader->HeaderFields.ColorType);
  if (color != ColorKind::Grey && color != ColorKind::GreyAlpha) return;  // palettes: PLTE
  const uint16_t bits = CachedHeader->BitmapDescription.bmiHeader.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8) return;
  const uint32_t count = 1u << bits;
  const auto& gamma = OwnerImage().GammaLookup;
  platform::RGBQUAD* entries = CachedHeader->BitmapDescription.bmiColors;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t g = gamma[i * 255 / (count - 1)];
    entries[i].rgbBlue = g;
    entries[i].rgbGreen = g;
    entries[i].rgbRed = g;
  }
}

}  // namespace png
