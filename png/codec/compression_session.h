// The thin layer between the chunk classes and zlib: a session binding one
// zlib stream to a work buffer and a byte stream, whole-buffer inflate and
// deflate, and the fixed texts of zlib's result codes. Nothing here raises;
// callers decide what a failure means. No zlib type leaks out of this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace png {

// zlib result codes used by the callers.
inline constexpr int kZOk = 0;
inline constexpr int kZStreamEnd = 1;
inline constexpr int kZNeedDict = 2;
inline constexpr int kZStreamError = -2;
inline constexpr int kZBufError = -5;

inline constexpr uint32_t kInflateWorkBufferSize = 65535;

// A byte block made without zero-filling: its users write every byte before
// they read it (the decoder reads stream bytes into it and uses only those;
// the encoder writes out only what zlib put there).
class UninitialisedBytes {
 public:
  // Replaces the block; raises std::bad_alloc. Size 0 holds no block.
  void Allocate(size_t size) {
    bytes_.reset();
    bytes_ = size != 0 ? std::make_unique_for_overwrite<uint8_t[]>(size) : nullptr;
    size_ = size;
  }
  void Release() {
    bytes_.reset();
    size_ = 0;
  }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

class CompressionSession {
 public:
  CompressionSession();
  ~CompressionSession();  // ends a zlib stream still running (every exception path)
  CompressionSession(const CompressionSession&) = delete;
  CompressionSession& operator=(const CompressionSession&) = delete;

  // Inflating: receives compressed input read from IoStream (65535 bytes).
  // Deflating: the output window, of the size given at start.
  UninitialisedBytes WorkBuffer;
  platform::TStream* IoStream = nullptr;  // not owned

  void SetInput(const uint8_t* bytes, uint32_t count);
  uint32_t AvailableInput() const;
  void SetOutput(uint8_t* bytes, uint32_t count);
  uint32_t AvailableOutput() const;
  uint8_t* NextOutput() const;

  // One zlib step; returns zlib's result code.
  int Inflate();             // inflate with Z_NO_FLUSH
  int Deflate(bool finish);  // deflate with Z_NO_FLUSH or Z_FINISH
  // Code that starting the stream returned (kZOk when it started).
  int StartResult() const;

 private:
  friend void BeginInflateSession(platform::TStream&, CompressionSession&, uint32_t);
  friend void EndInflateSession(CompressionSession&);
  friend void BeginDeflateSession(platform::TStream&, uint8_t, int32_t, CompressionSession&);
  friend void EndDeflateSession(CompressionSession&);
  void End();

  struct ZlibState;
  std::unique_ptr<ZlibState> state_;
};

// work_buffer: the WorkBuffer's size to start with (0: none yet).
void BeginInflateSession(platform::TStream& stream, CompressionSession& context,
                         uint32_t work_buffer = kInflateWorkBufferSize);
void EndInflateSession(CompressionSession& context);
void BeginDeflateSession(platform::TStream& stream, uint8_t level, int32_t buffer_size,
                         CompressionSession& context);
void EndDeflateSession(CompressionSession& context);

// Inflates one whole buffer. Fails (false, zlib's message in error_text) on a
// zlib error, a stream that needs a preset dictionary, truncated input, or
// output that would grow past max_output. Output grows geometrically. After a
// failure output holds what was inflated before it (at most max_output + 1).
bool InflateWhole(const uint8_t* input, size_t input_size, std::vector<uint8_t>& output,
                  std::string& error_text, size_t max_output = std::numeric_limits<size_t>::max());
// One inflate call with Z_FINISH over a whole zlib stream into output: zlib's
// code (kZStreamEnd when the stream ended in it, after its checksum), and
// in produced the bytes it wrote. A stream that ends in the call needs no
// window of zlib's.
int InflateInOneCall(const uint8_t* input, size_t input_size, uint8_t* output, size_t output_size,
                     size_t& produced);
// Deflates one whole buffer into a complete zlib stream.
bool DeflateWhole(const uint8_t* input, size_t input_size, int level, std::vector<uint8_t>& output,
                  std::string& error_text);

// "data error (-3)" and the like, for codes -6 to 2; empty for others.
std::string ZlibCodeText(int code);

}  // namespace png
