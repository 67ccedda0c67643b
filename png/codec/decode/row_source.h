// Where the decode loop takes the filtered bytes of the image data from: the
// zlib reader of the IDAT run, or the fast inflate engine. One call per row,
// never per pixel.
#pragma once

#include <cstdint>

#include "png/codec/decode/idat_inflater.h"

namespace png {

class RowSource {
 public:
  virtual ~RowSource() = default;
  // Fills target with the next count bytes. Returns how many came (fewer
  // only where the input ends, and then 0 at every later call), or -1 when
  // the source gives the run up for zlib to replay. Raises what the reader
  // finds wrong (the zlib reader; the fast engine never raises).
  virtual int64_t Fill(uint8_t* target, uint32_t count) = 0;
};

class FastRowSource final : public RowSource {
 public:
  explicit FastRowSource(IdatFastInflater& inflater) : inflater_(inflater) {}
  int64_t Fill(uint8_t* target, uint32_t count) override {
    return inflater_.Fill(target, count) ? int64_t{count} : -1;
  }

 private:
  IdatFastInflater& inflater_;
};

}  // namespace png
