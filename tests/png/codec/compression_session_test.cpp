/*
 * Drives compression sessions through the calls a codec makes: begin on a stream, set the input
 * and output windows, step, then end. The tests pin down what each begin call leaves in the
 * windows and work buffer, and that errors come back as zlib-style result codes, negative for
 * failures. Compressed bytes travel between sessions in memory; the tests themselves never read or
 * write the stream.
 */
#include "png/codec/compression_session.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/stream.h"
#include "support/png_builder.h"

namespace png {
namespace {

using testing_support::Bytes;

TEST(CompressionSessionTest, InflateSessionStartsWithEmptyWindowsAndFullWorkBuffer) {
  platform::TMemoryStream stream;
  CompressionSession session;
  BeginInflateSession(stream, session);
  EXPECT_EQ(session.StartResult(), kZOk);
  // Both windows start empty, so a caller has to set input and output before the first Inflate.
  EXPECT_EQ(session.AvailableInput(), 0u);
  EXPECT_EQ(session.AvailableOutput(), 0u);
  EXPECT_EQ(session.WorkBuffer.size(), 65535u);
  EXPECT_EQ(session.IoStream, &stream);
  EndInflateSession(session);
  EXPECT_TRUE(session.WorkBuffer.empty());
  EXPECT_EQ(session.IoStream, nullptr);
}

TEST(CompressionSessionTest, DeflateSessionPointsOutputAtWorkBuffer) {
  platform::TMemoryStream stream;
  CompressionSession session;
  BeginDeflateSession(stream, 7, 65535, session);
  EXPECT_EQ(session.StartResult(), kZOk);
  EXPECT_EQ(session.NextOutput(), session.WorkBuffer.data());
  EXPECT_EQ(session.AvailableOutput(), 65535u);
  EndDeflateSession(session);
}

TEST(CompressionSessionTest, DeflatedBytesInflateBackThroughSessions) {
  Bytes input(5000);
  // The uint8_t counter wraps after 255, giving a repeating ramp that compresses far below the
  // 65535-byte work buffer, so one finishing step reaches the stream end.
  std::iota(input.begin(), input.end(), uint8_t{0});
  platform::TMemoryStream stream;

  CompressionSession deflater;
  BeginDeflateSession(stream, 9, 65535, deflater);
  deflater.SetInput(input.data(), static_cast<uint32_t>(input.size()));
  ASSERT_EQ(deflater.Deflate(true), kZStreamEnd);
  // Capacity minus what is left: if 65200 bytes remained free, 335 were produced.
  const size_t produced = 65535 - deflater.AvailableOutput();
  // Copied while the session is still open, because the bytes lie in its own WorkBuffer.
  const Bytes compressed(deflater.WorkBuffer.data(), deflater.WorkBuffer.data() + produced);
  EndDeflateSession(deflater);

  CompressionSession inflater;
  BeginInflateSession(stream, inflater);
  // The ten spare bytes must stay unused, which shows that exactly 5000 were written.
  Bytes output(input.size() + 10);
  inflater.SetInput(compressed.data(), static_cast<uint32_t>(compressed.size()));
  inflater.SetOutput(output.data(), static_cast<uint32_t>(output.size()));
  EXPECT_EQ(inflater.Inflate(), kZStreamEnd);
  EXPECT_EQ(inflater.AvailableOutput(), 10u);
  output.resize(input.size());
  EXPECT_EQ(output, input);
  EndInflateSession(inflater);
}

TEST(CompressionSessionTest, BadLevelFailsAtFirstStepNotAtStart) {
  platform::TMemoryStream stream;
  CompressionSession session;
  // zlib accepts levels -1 to 9, so 42 is refused.
  BeginDeflateSession(stream, 42, 65535, session);
  EXPECT_NE(session.StartResult(), kZOk);
  EXPECT_LT(session.Deflate(true), 0);
  EndDeflateSession(session);
}

TEST(CompressionSessionTest, StepInTheWrongDirectionIsAStreamError) {
  platform::TMemoryStream stream;
  CompressionSession session;
  EXPECT_LT(session.Inflate(), 0);  // never started
  BeginInflateSession(stream, session);
  EXPECT_LT(session.Deflate(false), 0);
  // Starting again ends the running stream first (ASan reports a leak otherwise).
  BeginInflateSession(stream, session);
  EXPECT_EQ(session.StartResult(), kZOk);
  // The destructor ends the stream that is still running.
}

TEST(CompressionSessionTest, CodeTextsCoverMinusSixToTwo) {
  // -7 and 3 sit just outside the known range and give an empty text.
  const struct {
    int code;
    const char* text;
  } kCases[] = {
      {-6, "incompatible version (-6)"},
      {-5, "buffer error (-5)"},
      {-4, "insufficient memory (-4)"},
      {-3, "data error (-3)"},
      {-2, "stream error (-2)"},
      {-1, "file error (-1)"},
      {0, "(0)"},
      {1, "stream end (1)"},
      {2, "need dictionary (2)"},
      {-7, ""},
      {3, ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(ZlibCodeText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace png
