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
  // Takes the next count bytes where they already lie whole in the source's
  // own memory, and points at them: they stay there, unchanged, until the
  // next count bytes after them have been taken as well (one more row of the
  // same length). Null where they do not lie whole (nothing is taken then;
  // Fill them) or where the source gave the run up (Fill then says so).
  virtual const uint8_t* TakeInPlace(uint32_t) { return nullptr; }
};

class FastRowSource final : public RowSource {
 public:
  explicit FastRowSource(IdatFastInflater& inflater) : inflater_(inflater) {}
  int64_t Fill(uint8_t* target, uint32_t count) override {
    return inflater_.Fill(target, count) ? int64_t{count} : -1;
  }
  const uint8_t* TakeInPlace(uint32_t count) override { return inflater_.TakeInPlace(count); }

 private:
  IdatFastInflater& inflater_;
};

}  // namespace png
