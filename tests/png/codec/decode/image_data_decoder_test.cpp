// The decode loop with a worker thread: a read error in the middle of the
// image data leaves by the same error, with the worker stopped (the sanitizer
// builds see any thread or buffer it leaves behind), and the image loads
// again after it; zlib's reader feeds the worker as the fast engine does,
// with the same store and outcome as on one thread, also for data that is
// cut short or corrupt; a raise on the worker reaches the caller as it was;
// under auto, one usable CPU gets no worker; the worker rule's cases, and a
// flat image that inflates too fast to pay for one.
// That the worker's rows equal the one-thread decode's on every file is the
// inflate engine differential test's, which runs both.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/cpu_count.h"
#include "platform/exception.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/decode/idat_inflater.h"
#include "png/codec/decode/image_data_decoder.h"
#include "png/codec/decode/row_source.h"
#include "png/codec/decode/unfilter.h"
#include "png/codec/decode/zlib_rows.h"
#include "png/codec/helper_thread.h"
#include "png/codec/row_order.h"
#include "png/crc.h"
#include "png/image.h"
#include "png/pixel_layout.h"
#include "support/one_cpu.h"
#include "tests/png/codec/decode/decode_fixture.h"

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

TCodecSettings WithHelpers(uint32_t helper_threads) {
  TCodecSettings settings;
  settings.HelperThreads = helper_threads;
  return settings;
}

class WorkerAlways : public testing::Test {
 protected:
  ScopedCodecSettings always_{WithHelpers(1)};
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
    const ScopedCodecSettings never(WithHelpers(0));
    const std::unique_ptr<TPNGObject> alone = decode_testing::Load(file);
    const TChunkIHDR& header = image.HeaderChunk();
    const uint64_t bytes = header.StoreLayout.StoreBytes();
    ASSERT_EQ(bytes, alone->HeaderChunk().StoreLayout.StoreBytes());
    EXPECT_EQ(Bytes(header.PixelRows, header.PixelRows + bytes),
              Bytes(alone->HeaderChunk().PixelRows, alone->HeaderChunk().PixelRows + bytes));
  }
}

// A fault of the tests' own, so that nothing else could raise it.
struct StoreFault : std::runtime_error {
  explicit StoreFault(int at) : std::runtime_error("row " + std::to_string(at)), row(at) {}
  int row;
};

std::atomic<int> stores_before_fault{0};

void FaultyStore(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*) {
  const int left = stores_before_fault.fetch_sub(1);
  if (left == 0) throw StoreFault(left);
}

void FaultyPassStore(const RowStoreContext& context, int, const uint8_t* source, uint8_t* pixels,
                     uint8_t* alpha) {
  FaultyStore(context, source, pixels, alpha);
}

// A load's outcome (error class and message, or none) and its store.
struct LoadResult {
  std::string outcome;
  Bytes store;
};

LoadResult LoadWith(const Bytes& file, uint32_t helper_threads, bool fast_inflate) {
  TCodecSettings settings = WithHelpers(helper_threads);
  settings.FastInflate = fast_inflate;
  settings.FastInflateMinBytes = 0;
  const ScopedCodecSettings scope(settings);
  TPNGObject image;
  platform::TMemoryStream stream(file);
  LoadResult result{"loaded", {}};
  try {
    image.LoadFromStream(stream);
  } catch (const platform::Exception& error) {
    result.outcome = error.ClassName() + ": " + error.Message();
  }
  if (image.HeaderPresent() && image.HeaderChunk().PixelRows != nullptr) {
    const TChunkIHDR& header = image.HeaderChunk();
    result.store.assign(header.PixelRows, header.PixelRows + header.StoreLayout.StoreBytes());
  }
  return result;
}

TEST(ImageDataDecoderTest, ZlibFeedsTheWorkerAsOneThreadDecodes) {
  for (const bool adam7 : {false, true}) {
    const decode_testing::SampleImage samples =
        decode_testing::RandomImage(300, 200, 8, 2, adam7 ? 5 : 3);
    const Bytes data = testing_support::Deflate(
        decode_testing::Scanlines(samples, adam7, decode_testing::CycleFilters));
    Bytes corrupt = data;
    corrupt[corrupt.size() / 2] ^= 0x55;  // zlib finds it wrong part-way through
    const Bytes short_data(data.begin(), data.begin() + static_cast<ptrdiff_t>(data.size() / 2));
    for (const Bytes* stream : std::initializer_list<const Bytes*>{&data, &corrupt, &short_data}) {
      SCOPED_TRACE(testing::Message() << (adam7 ? "Adam7" : "sequential") << ", case "
                                      << (stream == &data      ? "whole"
                                          : stream == &corrupt ? "corrupt"
                                                               : "cut short"));
      const Bytes file = decode_testing::PngFile(samples, adam7, decode_testing::IdatRun(*stream));
      const LoadResult alone = LoadWith(file, 0, false);
      const uint64_t before = HelperThread::StartedCount();
      const LoadResult worker = LoadWith(file, 1, false);
      EXPECT_EQ(HelperThread::StartedCount(), before + 1) << "no worker ran";
      EXPECT_EQ(worker.outcome, alone.outcome);
      EXPECT_TRUE(worker.store == alone.store) << "the stores differ";
      EXPECT_EQ(alone.outcome == "loaded", stream == &data) << alone.outcome;
    }
  }
}

TEST(ImageDataDecoderTest, ARaiseOnTheWorkerReachesTheCallerAsItWas) {
  constexpr uint32_t kWidth = 300, kHeight = 200;
  for (const bool adam7 : {false, true}) {
    const decode_testing::SampleImage samples =
        decode_testing::RandomImage(kWidth, kHeight, 8, 2, adam7 ? 7 : 9);
    const Bytes filtered = decode_testing::Scanlines(samples, adam7, decode_testing::CycleFilters);
    const Bytes run = decode_testing::IdatRun(testing_support::Deflate(filtered));
    decode_testing::HeaderOnly probe(kWidth, kHeight, 8, 2, adam7 ? 1 : 0);
    const auto last =
        static_cast<int>(StoredRowTotal(probe.header->StoreLayout, adam7, kHeight)) - 1;
    // On the first row, in the middle, and on the last, when the caller has
    // handed every row over and only waits for the worker.
    for (const int fault_at : {0, 37, last}) {
      SCOPED_TRACE(testing::Message() << (adam7 ? "Adam7" : "sequential") << ", row " << fault_at);
      decode_testing::HeaderOnly target(kWidth, kHeight, 8, 2, adam7 ? 1 : 0);
      const PixelLayout& layout = target.header->StoreLayout;
      const UnfilterKernels kernels = SelectUnfilterKernels(layout.filter_distance);
      DecodeJob job;
      job.layout = &layout;
      job.adam7 = adam7;
      job.stored_rows = kHeight;
      job.kernels = &kernels;
      job.store = FaultyStore;
      job.pass_store = FaultyPassStore;
      job.pixel_rows = target.header->PixelRows;
      job.alpha_plane = target.header->AlphaPlane.get();
      job.helper_threads = 1;
      // From either engine: the loop is the same.
      for (const bool fast : {false, true}) {
        if (fast && !FastInflateBuiltIn()) continue;
        stores_before_fault = fault_at;
        platform::TMemoryStream stream(Bytes(run.begin() + 8, run.end()));
        const IdatRunPosition start{int64_t{LoadBigEndian32(run.data())},
                                    AccumulateCrc(0xFFFFFFFFu, run.data() + 4, 4)};
        TPNGObject owner;
        IdatFastInflater inflater(stream, start, filtered.size());
        FastRowSource fast_source(inflater);
        std::unique_ptr<ZlibRowSource> zlib_source;
        if (!fast) zlib_source = std::make_unique<ZlibRowSource>(owner, stream, start);
        RowSource& source = fast ? static_cast<RowSource&>(fast_source) : *zlib_source;
        try {
          DecodeImageRows(job, source);
          ADD_FAILURE() << "the worker's raise was lost";
        } catch (const StoreFault& fault) {
          EXPECT_EQ(fault.row, 0);
          EXPECT_STREQ(fault.what(), "row 0");
        }
        EXPECT_LT(stores_before_fault.load(), 0) << "the faulty store was never reached";
      }
    }
  }
}

TEST(ImageDataDecoderTest, OneUsableCpuStartsNoWorkerUnderAuto) {
  const decode_testing::SampleImage samples = decode_testing::RandomImage(600, 400, 8, 6, 4);
  const Bytes file = decode_testing::PngFile(
      samples, false,
      decode_testing::IdatRun(testing_support::Deflate(
          decode_testing::Scanlines(samples, false, decode_testing::CycleFilters))));
  {
    const testing_support::OneCpuScope one_cpu;
    if (!one_cpu.active()) GTEST_SKIP() << "the affinity mask cannot be narrowed here";
    ASSERT_EQ(platform::UsableCpuCount(), 1u);
    const uint64_t before = HelperThread::StartedCount();
    decode_testing::Load(file);
    EXPECT_EQ(HelperThread::StartedCount(), before);
    // An explicit number is the caller's choice, one CPU or not.
    const ScopedCodecSettings one(WithHelpers(1));
    decode_testing::Load(file);
    EXPECT_EQ(HelperThread::StartedCount(), before + 1);
  }
  if (platform::UsableCpuCount() < 2) return;
  // With the mask back, the same load has its worker again (the other tests
  // running beside this one do not count).
  const platform::ScopedOtherTasksIgnored idle;
  const uint64_t before = HelperThread::StartedCount();
  decode_testing::Load(file);
  EXPECT_EQ(HelperThread::StartedCount(), before + 1);
}

TEST(ImageDataDecoderTest, WorkerRuleFollowsFormatSizeCompressibilityAndCpus) {
  constexpr uint64_t KiB = 1024, MiB = KiB * KiB;
  // A case with the given format, stored (= whole image) bytes and
  // filtered bytes per compressed byte (0: the stream cannot tell).
  const auto make = [](uint32_t pixel_bytes, uint8_t depth, bool palette, uint64_t bytes,
                       uint64_t ratio, unsigned cpus = 2, uint64_t row_bytes = 2048) {
    WorkerCase c;
    c.pixel_bytes = pixel_bytes;
    c.bit_depth = depth;
    c.palette = palette;
    c.row_bytes = row_bytes;
    c.stored_bytes = c.image_bytes = bytes;
    c.data_bytes = ratio == 0 ? 0 : bytes / ratio;
    c.free_cpus = cpus;
    return c;
  };
  struct Case {
    const char* what;
    WorkerCase c;
    bool pays;
  };
  const Case cases[] = {
      {"RGB photo, 1 MiB", make(3, 8, false, MiB, 2), true},
      {"the same with one CPU free", make(3, 8, false, MiB, 2, 1), false},
      {"the same with 15 CPUs free", make(3, 8, false, MiB, 2, 15), true},
      {"RGBA photo at the smallest size", make(4, 8, false, 256 * KiB, 2), true},
      {"RGBA photo just below it", make(4, 8, false, 256 * KiB - 1, 2), false},
      {"RGBA screenshot, 2 MiB: its filters decide", make(4, 8, false, 2 * MiB, 12), false},
      {"RGBA screenshot, 4 MiB", make(4, 8, false, 4 * MiB, 17), true},
      {"compressible RGB at the smallest size", make(3, 8, false, 256 * KiB, 8), true},
      {"a little more compressible", make(3, 8, false, 256 * KiB, 9), false},
      {"flat RGBA drawing, 360 KiB", make(4, 8, false, 360 * KiB, 116), false},
      {"flat RGB drawing, 6 MiB", make(3, 8, false, 6 * MiB, 76), true},
      {"flatter RGB drawing, 6 MiB", make(3, 8, false, 6 * MiB, 81), false},
      {"flatter RGBA drawing, 4 MiB", make(4, 8, false, 4 * MiB, 211), false},
      {"a stream that cannot tell", make(4, 8, false, 300 * KiB, 0), true},
      {"rows too long for the ring", make(4, 8, false, 8 * MiB, 2, 2, 81 * KiB), false},
      {"grey+alpha photo", make(2, 8, false, 512 * KiB, 2), true},
      {"grey photo", make(1, 8, false, 300 * KiB, 2), true},
      {"grey screenshot", make(1, 8, false, 4 * MiB, 5), false},
      {"grey 1-bit", make(1, 1, false, 4 * MiB, 1), false},
      {"palette photo", make(1, 8, true, 8 * MiB, 2), false},
      {"RGBA16 photo, 2 MiB", make(8, 16, false, 2 * MiB, 3), true},
      {"RGBA16 photo, 400 KiB", make(8, 16, false, 400 * KiB, 3), false},
      {"RGBA16 screenshot", make(8, 16, false, 2 * MiB, 14), false},
      {"grey 16 screenshot, 2 MiB", make(2, 16, false, 2 * MiB, 14), false},
      {"grey 16 photo", make(2, 16, false, 2 * MiB, 3), true},
  };
  WorkerCase top_rows = make(3, 8, false, 2 * MiB, 7);
  top_rows.top_rows_only = true;
  EXPECT_TRUE(DecodeWorkerPays(top_rows)) << "the top rows of a scan";
  top_rows.data_bytes = top_rows.image_bytes / 12;
  EXPECT_FALSE(DecodeWorkerPays(top_rows)) << "the top rows of a screenshot";
  for (const Case& test : cases) {
    EXPECT_EQ(DecodeWorkerPays(test.c), test.pays) << test.what;
  }
}

TEST(ImageDataDecoderTest, AFlatImageGetsNoWorkerUnderAutoAndOneWhenAsked) {
  if (platform::UsableCpuCount() < 2) GTEST_SKIP() << "auto starts no worker on one CPU anyway";
  const platform::ScopedOtherTasksIgnored idle;
  // 400 x 300 RGBA of one colour: 469 KiB of rows that deflate to a few hundred bytes.
  decode_testing::SampleImage samples = decode_testing::RandomImage(400, 300, 8, 6, 4);
  for (auto& row : samples.samples) std::fill(row.begin(), row.end(), uint16_t{77});
  const Bytes file = decode_testing::PngFile(
      samples, false,
      decode_testing::IdatRun(testing_support::Deflate(decode_testing::Scanlines(samples, false))));
  const uint64_t before = HelperThread::StartedCount();
  decode_testing::ExpectStoreHolds(*decode_testing::Load(file), samples);
  EXPECT_EQ(HelperThread::StartedCount(), before);
  const ScopedCodecSettings one(WithHelpers(1));
  decode_testing::ExpectStoreHolds(*decode_testing::Load(file), samples);
  EXPECT_EQ(HelperThread::StartedCount(), before + 1);
}

}  // namespace
}  // namespace png
