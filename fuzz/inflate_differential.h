// Decodes the same bytes with the fast inflate engine (on the caller's thread
// alone, and with a worker unfiltering), with a small image's data inflated
// by zlib in one call, and with zlib row by row alone (the reference), and
// says how the loads differ: outcome (loaded, or the error's class and
// message), the stream's position after the load, the chunk list, and every
// byte of the pixel store and alpha plane. Shared by the differential fuzz
// target and the test that runs it over the conformance files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/stream.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/decode/idat_inflater.h"
#include "png/image.h"

namespace fuzzing {

struct LoadRecord {
  std::string outcome;  // "loaded", or the error's class and message
  int64_t end_position = 0;
  std::string chunks;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> alpha;
};

// helper_threads: the image's setting (0: the caller's thread alone; 1: the
// worker whenever the image has rows to hand over).
// fast_min_bytes: the image data the fast engine takes at least (0: every
// image; smaller data goes to zlib in one call where it may).
inline LoadRecord LoadRecorded(const std::vector<uint8_t>& bytes, bool fast,
                               uint32_t helper_threads = png::kAutoHelperThreads,
                               uint64_t fast_min_bytes = 0) {
  LoadRecord record;
  png::TPNGObject image;
  image.Settings.FastInflate = fast;
  image.Settings.FastInflateMinBytes = fast_min_bytes;
  image.Settings.HelperThreads = helper_threads;
  platform::TMemoryStream input(bytes);
  try {
    image.LoadFromStream(input);
    record.outcome = "loaded";
  } catch (const platform::Exception& error) {
    record.outcome = error.ClassName() + ": " + error.Message();
  }
  record.end_position = input.Position();
  for (uint32_t i = 0; i < image.ChunkList.SlotCount(); ++i) {
    const png::TChunk* chunk = image.ChunkList.ChunkAt(i);
    record.chunks += chunk != nullptr ? chunk->TypeText() : "-";
    record.chunks += ' ';
  }
  if (image.HeaderPresent()) {
    const png::TChunkIHDR& header = image.HeaderChunk();
    const uint64_t height = header.HeaderFields.Height;
    if (header.PixelRows != nullptr && header.RowStride > 0) {
      record.pixels.assign(header.PixelRows,
                           header.PixelRows + uint64_t(header.RowStride) * height);
    }
    if (header.AlphaPlane) {
      const uint8_t* plane = header.AlphaPlane.get();
      record.alpha.assign(plane, plane + uint64_t{header.HeaderFields.Width} * height);
    }
  }
  return record;
}

// Empty when the loads agree; otherwise what differs.
inline std::string CompareLoads(const LoadRecord& fast, const LoadRecord& zlib) {
  if (fast.outcome != zlib.outcome) {
    return "outcome: fast engine \"" + fast.outcome + "\", zlib \"" + zlib.outcome + "\"";
  }
  if (fast.end_position != zlib.end_position) {
    return "stream position: fast engine " + std::to_string(fast.end_position) + ", zlib " +
           std::to_string(zlib.end_position);
  }
  if (fast.chunks != zlib.chunks)
    return "chunks: fast engine " + fast.chunks + ", zlib " + zlib.chunks;
  if (fast.pixels != zlib.pixels) return "pixel store differs";
  if (fast.alpha != zlib.alpha) return "alpha plane differs";
  return {};
}

// Empty when the fast engine, on one thread and with a worker, agrees with
// zlib; otherwise what differs.
inline std::string CompareInflateEngines(const std::vector<uint8_t>& bytes) {
  const LoadRecord zlib = LoadRecorded(bytes, false);
  const std::string whole =
      CompareLoads(LoadRecorded(bytes, true, png::kAutoHelperThreads, UINT64_MAX), zlib);
  if (!whole.empty()) return "zlib in one call, " + whole;
  const std::string alone = CompareLoads(LoadRecorded(bytes, true, 0), zlib);
  if (!alone.empty()) return alone;
  const std::string worker = CompareLoads(LoadRecorded(bytes, true, 1), zlib);
  return worker.empty() ? worker : "with a worker, " + worker;
}

}  // namespace fuzzing
