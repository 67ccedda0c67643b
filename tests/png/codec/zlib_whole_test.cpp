// Whole-buffer inflate and deflate: round trips checked against zlib itself,
// failures that must come back as false (never a raise or an endless loop),
// and the output limit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "png/codec/compression_session.h"
#include "support/png_builder.h"

namespace {

using testing_support::Bytes;

// Bytes that compress poorly, so the deflated form spans many output windows.
Bytes Noise(size_t size) {
  Bytes bytes(size);
  uint32_t state = 12345;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// Independent check: zlib's one-call inflate into a buffer of the known size.
Bytes UncompressWithZlib(const Bytes& stream, size_t expected_size) {
  Bytes out(expected_size + 1);
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  out.resize(size);
  return out;
}

// A zlib stream that needs a preset dictionary to inflate.
Bytes DictionaryStream(const Bytes& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 6), Z_OK);
  const Bytes dictionary = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())),
            Z_OK);
  Bytes out(deflateBound(&z, text.size()) + 16);
  z.next_in = const_cast<Bytef*>(text.data());
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct RoundTripCase {
  const char* name;
  Bytes input;
  int level;
};

TEST(ZlibWholeTest, DeflateThenInflateRestoresEveryInput) {
  Bytes repeated(1000);
  for (size_t i = 0; i < repeated.size(); ++i) repeated[i] = static_cast<uint8_t>(i % 7);
  const std::vector<RoundTripCase> cases = {
      {"one byte", {0x41}, 7},
      {"empty", {}, 7},
      {"1000 patterned bytes", repeated, 9},
      {"noise spanning many windows", Noise(70000), 7},
      {"stored, level 0", Noise(3000), 0},
      {"2 MiB of zeros: many doublings", Bytes(size_t{2} << 20, 0), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes compressed;
    std::string error;
    ASSERT_TRUE(png::DeflateWhole(c.input.data(), c.input.size(), c.level, compressed, error));
    // A complete stream, trailer included: zlib's own one-call inflate accepts it.
    EXPECT_EQ(UncompressWithZlib(compressed, c.input.size()), c.input);

    Bytes restored{9, 9, 9};  // old contents are not kept
    ASSERT_TRUE(png::InflateWhole(compressed.data(), compressed.size(), restored, error));
    EXPECT_EQ(restored, c.input);
  }
}

TEST(ZlibWholeTest, InflateReadsStreamsMadeByZlibAndStopsAtTheirEnd) {
  const Bytes text = Noise(1000);
  Bytes stream = testing_support::Deflate(text, 6);
  stream.insert(stream.end(), {1, 2, 3, 4});  // bytes past the stream's end are not data
  Bytes out;
  std::string error;
  ASSERT_TRUE(png::InflateWhole(stream.data(), stream.size(), out, error));
  EXPECT_EQ(out, text);
}

TEST(ZlibWholeTest, BrokenStreamsFailWithoutRaisingOrLooping) {
  const Bytes text = Noise(5000);
  const Bytes good = testing_support::Deflate(text, 6);
  Bytes bad_checksum = good;
  bad_checksum.back() ^= 0xFF;
  struct Case {
    const char* name;
    Bytes stream;
    bool expects_zlib_text;
  };
  const std::vector<Case> cases = {
      {"bad header", {0x12, 0x34, 0x56, 0x78, 0x9A}, true},
      {"empty input", {}, false},
      {"header only", Bytes(good.begin(), good.begin() + 2), false},
      {"cut in the middle", Bytes(good.begin(), good.begin() + good.size() / 2), false},
      {"checksum missing", Bytes(good.begin(), good.end() - 4), false},
      {"last byte missing", Bytes(good.begin(), good.end() - 1), false},
      {"wrong checksum", bad_checksum, true},
      {"needs a preset dictionary", DictionaryStream(text), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    std::string error;
    EXPECT_FALSE(png::InflateWhole(c.stream.data(), c.stream.size(), out, error));
    EXPECT_LE(out.size(), text.size());
    if (c.expects_zlib_text) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(ZlibWholeTest, OutputLimitIsInclusiveAndBoundsMemory) {
  const Bytes text = Noise(1000);
  const Bytes stream = testing_support::Deflate(text, 6);
  Bytes out;
  std::string error;
  EXPECT_TRUE(png::InflateWhole(stream.data(), stream.size(), out, error, 1000));
  EXPECT_EQ(out, text);
  EXPECT_FALSE(png::InflateWhole(stream.data(), stream.size(), out, error, 999));
  EXPECT_FALSE(png::InflateWhole(stream.data(), stream.size(), out, error, 0));

  // 16 MiB of zeros in a few kilobytes: the limit stops growth, not the end of data.
  const Bytes bomb = testing_support::Deflate(Bytes(size_t{16} << 20, 0), 9);
  Bytes capped;
  EXPECT_FALSE(png::InflateWhole(bomb.data(), bomb.size(), capped, error, 4096));
  EXPECT_LE(capped.capacity(), size_t{8192});
}

TEST(ZlibWholeTest, DeflateRefusesAnInvalidLevel) {
  const Bytes text = {1, 2, 3};
  Bytes out;
  std::string error;
  EXPECT_FALSE(png::DeflateWhole(text.data(), text.size(), 42, out, error));
  EXPECT_TRUE(out.empty());
}

}  // namespace
