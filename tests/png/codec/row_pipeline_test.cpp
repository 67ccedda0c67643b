// Decoding with a worker thread: a read error in the middle of the image data
// leaves by the same error, with the worker stopped (the sanitizer builds see
// any thread or buffer it leaves behind), and the image loads again after it.
// That the worker's rows equal the one-thread decode's on every file is the
// inflate engine differential test's, which runs both.
#include <gtest/gtest.h>

#include <string>

#include "decode_fixture.h"
#include "platform/exception.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/row_pipeline.h"
#include "png/image.h"

namespace png {
namespace {

using decode_testing::Bytes;

// Raises EReadError once a read would pass the given byte.
class FailingStream : public platform::TMemoryStream {
 public:
  FailingStream(std::vector<uint8_t> bytes, int64_t fail_at)
      : platform::TMemoryStream(std::move(bytes)), fail_at_(fail_at) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (Position() + count > fail_at_) throw platform::EReadError("device gone");
    return platform::TMemoryStream::Read(buffer, count);
  }

 private:
  int64_t fail_at_;
};

class WorkerAlways : public testing::Test {
 protected:
  void SetUp() override { SetDecodeWorkerMode(DecodeWorkerMode::Always); }
  void TearDown() override { SetDecodeWorkerMode(DecodeWorkerMode::Auto); }
};

TEST_F(WorkerAlways, AReadErrorMidImageStopsTheWorkerAndPassesThrough) {
  for (const bool adam7 : {false, true}) {
    SCOPED_TRACE(adam7 ? "Adam7" : "sequential");
    const decode_testing::SampleImage samples =
        decode_testing::RandomImage(300, 200, 8, 2, adam7 ? 5 : 3);
    const Bytes data = testing_support::Deflate(
        decode_testing::Scanlines(samples, adam7, decode_testing::CycleFilters));
    // Many chunks, so the error comes between two reads, rows already handed over.
    std::vector<size_t> cuts;
    for (size_t at = 4096; at < data.size(); at += 4096) cuts.push_back(at);
    const Bytes file = decode_testing::PngFile(samples, adam7, decode_testing::IdatRun(data, cuts));

    TPNGObject image;
    FailingStream failing(file, static_cast<int64_t>(file.size() / 2));
    try {
      image.LoadFromStream(failing);
      ADD_FAILURE() << "the read error did not pass through";
    } catch (const platform::EReadError& error) {
      EXPECT_EQ(error.Message(), "device gone");
    }
    platform::TMemoryStream whole(file);
    image.LoadFromStream(whole);
    SetDecodeWorkerMode(DecodeWorkerMode::Never);
    const std::unique_ptr<TPNGObject> alone = decode_testing::Load(file);
    const TChunkIHDR& header = image.HeaderChunk();
    const uint64_t bytes = header.StoreLayout.StoreBytes();
    ASSERT_EQ(bytes, alone->HeaderChunk().StoreLayout.StoreBytes());
    EXPECT_EQ(Bytes(header.PixelRows, header.PixelRows + bytes),
              Bytes(alone->HeaderChunk().PixelRows, alone->HeaderChunk().PixelRows + bytes));
  }
}

}  // namespace
}  // namespace png
