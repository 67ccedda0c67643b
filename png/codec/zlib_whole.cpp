// Whole-buffer inflate and deflate: one zlib stream from start to end over an
// in-memory input. Nothing here raises; failures come back as false with a text.
#include <algorithm>
#include <limits>
#include <new>

#include "png/codec/compression_session.h"
#include "png/codec/zlib_stream.h"

namespace png {

namespace {

constexpr size_t kFirstWindow = 256;
constexpr size_t kMaxZlibCount = std::numeric_limits<uInt>::max();

// zlib's own text for the failure, or ours when zlib set none.
std::string FailureText(const z_stream& stream, const char* fallback) {
  return stream.msg ? std::string(stream.msg) : std::string(fallback);
}

// Hands zlib the next piece of input once it has used up the current one.
void FeedInput(z_stream& stream, const uint8_t*& rest, size_t& rest_size) {
  if (stream.avail_in != 0 || rest_size == 0) return;
  const size_t piece = std::min(rest_size, kMaxZlibCount);
  stream.next_in = const_cast<Bytef*>(rest);
  stream.avail_in = static_cast<uInt>(piece);
  rest += piece;
  rest_size -= piece;
}

// Points zlib at the free tail of output, doubling it when it is full but
// never beyond limit bytes. Returns false when the limit leaves no room.
bool MakeRoom(z_stream& stream, std::vector<uint8_t>& output, size_t produced, size_t limit) {
  if (produced == output.size()) {
    if (produced >= limit) return false;
    const size_t doubled = produced > limit / 2 ? limit : produced * 2;
    output.resize(std::max(std::min(kFirstWindow, limit), doubled));
  }
  stream.next_out = output.data() + produced;
  stream.avail_out = static_cast<uInt>(std::min(output.size() - produced, kMaxZlibCount));
  return true;
}

bool InflateAll(const uint8_t* input, size_t input_size, std::vector<uint8_t>& output,
                std::string& error_text, size_t max_output) {
  ZStream owner;
  z_stream& z = owner.Record();
  if (owner.StartInflate() != Z_OK) {
    error_text = FailureText(z, "cannot start inflating");
    return false;
  }
  // One byte of room past the limit tells "exactly at the limit" from "beyond it".
  const size_t limit =
      max_output < std::numeric_limits<size_t>::max() ? max_output + 1 : max_output;
  const uint8_t* rest = input;
  size_t rest_size = input_size;
  size_t produced = 0;
  for (;;) {
    FeedInput(z, rest, rest_size);
    if (!MakeRoom(z, output, produced, limit)) break;
    const uInt in_before = z.avail_in;
    const uInt out_before = z.avail_out;
    const int code = inflate(&z, Z_NO_FLUSH);
    produced += out_before - z.avail_out;
    if (produced > max_output) {
      output.resize(produced);
      error_text = "inflated data exceeds the limit";
      return false;
    }
    if (code == Z_STREAM_END) {
      output.resize(produced);
      return true;
    }
    if (code < 0) {
      output.resize(produced);
      error_text = FailureText(z, "unexpected end of compressed data");
      return false;
    }
    if (code == Z_NEED_DICT) {
      output.resize(produced);
      error_text = "need dictionary";
      return false;
    }
    // A step that neither took input nor gave output would repeat for ever.
    if (z.avail_in == in_before && z.avail_out == out_before) break;
  }
  output.resize(produced);
  error_text = "unexpected end of compressed data";
  return false;
}

bool DeflateAll(const uint8_t* input, size_t input_size, int level, std::vector<uint8_t>& output,
                std::string& error_text) {
  ZStream owner;
  z_stream& z = owner.Record();
  if (owner.StartDeflate(level) != Z_OK) {
    error_text = FailureText(z, "cannot start deflating");
    return false;
  }
  const uint8_t* rest = input;
  size_t rest_size = input_size;
  size_t produced = 0;
  const size_t limit = std::numeric_limits<size_t>::max();
  // Usually one step: start from zlib's bound for the whole input.
  output.resize(std::max<size_t>(kFirstWindow, deflateBound(&z, input_size)));
  for (;;) {
    FeedInput(z, rest, rest_size);
    MakeRoom(z, output, produced, limit);
    const int flush = rest_size == 0 ? Z_FINISH : Z_NO_FLUSH;
    const uInt in_before = z.avail_in;
    const uInt out_before = z.avail_out;
    const int code = deflate(&z, flush);
    produced += out_before - z.avail_out;
    if (code == Z_STREAM_END) {
      output.resize(produced);
      return true;
    }
    if (code < 0 && code != Z_BUF_ERROR) {
      output.resize(produced);
      error_text = FailureText(z, "deflate failed");
      return false;
    }
    if (z.avail_in == in_before && z.avail_out == out_before && z.avail_out != 0) {
      output.resize(produced);
      error_text = FailureText(z, "deflate made no progress");
      return false;
    }
  }
}

}  // namespace

bool InflateWhole(const uint8_t* input, size_t input_size, std::vector<uint8_t>& output,
                  std::string& error_text, size_t max_output) {
  output.clear();
  try {
    return InflateAll(input, input_size, output, error_text, max_output);
  } catch (const std::bad_alloc&) {
    error_text = "insufficient memory";
    return false;
  }
}

int InflateInOneCall(const uint8_t* input, size_t input_size, uint8_t* output, size_t output_size,
                     size_t& produced) {
  produced = 0;
  if (input_size > kMaxZlibCount || output_size > kMaxZlibCount) return Z_BUF_ERROR;
  ZStream stream;
  const int start = stream.StartInflate();
  if (start != Z_OK) return start;
  z_stream& z = stream.Record();
  z.next_in = const_cast<Bytef*>(input);
  z.avail_in = static_cast<uInt>(input_size);
  z.next_out = output;
  z.avail_out = static_cast<uInt>(output_size);
  // Z_FINISH: a stream that ends here keeps no window.
  const int code = inflate(&z, Z_FINISH);
  produced = output_size - z.avail_out;
  return code;
}

bool DeflateWhole(const uint8_t* input, size_t input_size, int level, std::vector<uint8_t>& output,
                  std::string& error_text) {
  output.clear();
  try {
    return DeflateAll(input, input_size, level, output, error_text);
  } catch (const std::bad_alloc&) {
    error_text = "insufficient memory";
    return false;
  }
}

}  // namespace png
