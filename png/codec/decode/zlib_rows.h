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

// Checks the CRC stored after the payload the reader stands at the end of.
void CheckStoredCrc(const TPNGObject& image, platform::TStream& stream, uint32_t running_crc);

}  // namespace png
