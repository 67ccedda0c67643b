// The fast inflate engine for image data: ISA-L's streaming inflate on the
// raw deflate data, many rows per call, one deflate block at a time, with the
// zlib wrapper checked here. It reads the run of IDAT chunks exactly as the
// zlib reader does (blocks of at most 65535 bytes, never past a payload,
// every chunk's CRC on the way) and never raises: whenever anything is not
// plainly well (a bad CRC, a chunk that is not IDAT, input that ends, a block
// header zlib would refuse, a stream error, an ending zlib might judge
// otherwise) it gives up, and the caller replays the run with zlib from its
// first IDAT chunk. zlib stays the reference: every outcome of a run the fast
// engine completes is zlib's. No ISA-L type leaks out of this header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class TStream;
}

namespace png {

// Where the reader stands in the IDAT run: the end of the payload being read
// (where its CRC begins) and that chunk's CRC register so far.
struct IdatRunPosition {
  int64_t payload_end = 0;
  uint32_t running_crc = 0;
};

// True when the build has the fast engine.
bool FastInflateBuiltIn();
// Whether a load uses it is the image's setting (TCodecSettings::FastInflate).
// How many runs the fast engine has handed back to zlib since the start.
uint64_t FastInflateFallbackCount();
void CountFastInflateFallback();

class IdatFastInflater {
 public:
  // image_bytes: the filtered image data the decoder will ask for in all.
  IdatFastInflater(platform::TStream& stream, const IdatRunPosition& start, uint64_t image_bytes);
  ~IdatFastInflater();
  IdatFastInflater(const IdatFastInflater&) = delete;
  IdatFastInflater& operator=(const IdatFastInflater&) = delete;

  // Fills target with the next count bytes of image data; false to give up.
  bool Fill(uint8_t* target, uint32_t count);
  // The next count bytes where they lie whole in an output window, taken; they
  // stay there until count more bytes have been taken after them (a window
  // is inflated into again only once the other one has been read to its
  // end). Null when they do not lie whole (nothing taken) or when the engine
  // gave up (the next Fill says so).
  const uint8_t* TakeInPlace(uint32_t count);
  // After the last row: makes the checks zlib makes on the input it still
  // holds, then reads the rest of the current payload into the CRC. False to
  // give up. The caller then checks the stored CRC of position().
  bool Finish();
  const IdatRunPosition& position() const { return position_; }

 private:
  enum class Opening : uint8_t { Opened, NeedInput, GiveUp };
  enum class Move : uint8_t { Progress, Stalled, GiveUp };

  bool ReadBlock();
  bool EnterNextChunk();
  bool Produce();
  Opening OpenBlock();
  void CloseBlock();
  Move Advance();
  bool TrailerHeld(uint32_t& adler) const;

  struct Engine;
  std::unique_ptr<Engine> engine_;
  platform::TStream& stream_;
  IdatRunPosition position_;
  uint64_t unproduced_ = 0;  // image bytes not yet inflated
  bool gave_up_ = false;
  bool header_checked_ = false;
  uint8_t header_[2] = {};
  int header_have_ = 0;
  std::vector<uint8_t> input_;
  uint8_t* Window(int which) { return windows_.data() + size_t(which) * window_size_; }

  size_t window_size_ = 0;
  std::vector<uint8_t> windows_;  // two output windows (one when the image fits in it)
  int current_ = 0;
  size_t previous_fill_ = 0;
  size_t window_at_ = 0;
  size_t window_fill_ = 0;
};

}  // namespace png
