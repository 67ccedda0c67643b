// The zlib reader of the IDAT run: reads across the run's chunks (checking
// each chunk's CRC on the way), inflates them as one zlib stream, and raises
// the image's errors for what it finds wrong.
#pragma once

#include <cstdint>

#include "png/codec/compression_session.h"
#include "png/codec/decode/idat_inflater.h"
#include "png/codec/decode/row_source.h"

namespace platform {
class TStream;
}

namespace png {

class TPNGObject;

class ZlibRowSource final : public RowSource {
 public:
  // start: the end of the first IDAT payload and its CRC register so far.
  ZlibRowSource(const TPNGObject& image, platform::TStream& stream, const IdatRunPosition& start);
  ZlibRowSource(const ZlibRowSource&) = delete;
  ZlibRowSource& operator=(const ZlibRowSource&) = delete;

  int64_t Fill(uint8_t* target, uint32_t count) override;
  // After the last row: reads the rest of the current payload into its CRC
  // and ends the zlib stream. The caller then checks the stored CRC.
  void Finish();
  const IdatRunPosition& position() const { return position_; }

 private:
  void EnterNextChunk();
  void ReserveInput(int64_t bytes);

  const TPNGObject& image_;
  platform::TStream& stream_;
  IdatRunPosition position_;
  CompressionSession session_;
};

// A small image's data inflated in one zlib call and handed out row by row
// (zlib's fast loop needs room for a whole match, so short rows one at a
// time take its slow one). It takes only the case where that call sees what
// the reader row by row sees: the run's first payload is one read of the
// reader's and holds the whole stream, checksum and all, so that reader
// reads nothing more before its last row. Anything else gives the run up
// (Fill returns -1) for the caller to replay with the reader row by row.
class ZlibWholeRowSource final : public RowSource {
 public:
  ZlibWholeRowSource(platform::TStream& stream, const IdatRunPosition& start, uint32_t image_bytes)
      : stream_(stream), position_(start), image_bytes_(image_bytes) {}

  int64_t Fill(uint8_t* target, uint32_t count) override;
  const uint8_t* TakeInPlace(uint32_t count) override;
  // After the last row: the CRC register at the end of the payload.
  const IdatRunPosition& position() const { return position_; }

 private:
  bool Inflated();  // inflates on first use; false when the run is given up

  platform::TStream& stream_;
  IdatRunPosition position_;
  UninitialisedBytes data_;
  uint32_t image_bytes_;
  uint32_t taken_ = 0;
  bool tried_ = false;
  bool whole_ = false;
};

// Checks the CRC stored after the payload the reader stands at the end of.
void CheckStoredCrc(const TPNGObject& image, platform::TStream& stream, uint32_t running_crc);

}  // namespace png
