// Saves with helper threads give the bytes of saves on one thread: every
// PngSuite file and the real-world corpus files (the large ones deflate in
// segments) at several filter and level settings, whatever the helper
// setting; and every way out of a save (a failing stream, a thread that
// cannot be made) ends it cleanly.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "png/codec/helper_thread.h"
#include "support/png_builder.h"
#include "support/shared_data.h"
#include "tests/png/codec/encode/encoded_png.h"

namespace png {
namespace {

using encode_testing::Bytes;

// The image's helper-thread setting, or a worker asked for where no thread
// can be made.
enum class Worker { Auto, Never, Always, StartFails };

Bytes SaveWith(TPNGObject& image, Worker worker) {
  const TCodecSettings saved = image.Settings;
  image.Settings.HelperThreads = worker == Worker::Auto    ? kAutoHelperThreads
                                 : worker == Worker::Never ? 0
                                                           : 1;
  std::optional<ScopedHelperStartFailure> failing;
  if (worker == Worker::StartFails) failing.emplace();
  Bytes bytes = encode_testing::Save(image);
  image.Settings = saved;
  return bytes;
}

struct Setting {
  uint8_t filters;
  uint8_t level;
};

// Loads each file (those that load) and saves it at every setting, both
// interlace methods, through the worker and on one thread.
void ExpectWorkerSavesAlike(const std::string& subdir, std::initializer_list<Setting> settings) {
  const std::vector<std::string> files = testing_support::ListFiles(subdir);
  ASSERT_FALSE(files.empty());
  size_t saved = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    TPNGObject image;
    platform::TMemoryStream in(testing_support::ReadFileBytes(path));
    try {
      image.LoadFromStream(in);
    } catch (const platform::Exception&) {
      continue;  // the broken files of the suite
    }
    for (const Setting s : settings) {
      for (uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
        image.EncodeFilters = s.filters;
        image.DeflateLevel = s.level;
        image.InterlaceOnSave = interlace;
        const Bytes want = SaveWith(image, Worker::Never);
        ASSERT_EQ(SaveWith(image, Worker::Always), want)
            << "filters " << int{s.filters} << " level " << int{s.level} << " interlace "
            << int{interlace};
        ASSERT_EQ(SaveWith(image, Worker::Auto), want)
            << "auto: filters " << int{s.filters} << " level " << int{s.level} << " interlace "
            << int{interlace};
        ++saved;
      }
    }
  }
  EXPECT_GT(saved, 0u);
}

TEST(EncodeWorkerTest, PngSuiteSavesAlikeThroughTheWorker) {
  REQUIRE_SHARED_DIR("pngsuite");
  ExpectWorkerSavesAlike(
      "pngsuite",
      {{kFilterSub, 7}, {kAllFilters, 6}, {kFilterNone, 0}, {kFilterAverage | kFilterPaeth, 9}});
}

TEST(EncodeWorkerTest, RealImagesSaveAlikeThroughTheWorker) {
  REQUIRE_SHARED_DIR("corpus/real");
  // Fast levels: the large files are many megabytes.
  ExpectWorkerSavesAlike("corpus/real", {{kFilterSub, 1}, {kAllFilters, 1}, {kFilterUp, 0}});
}

TEST(EncodeWorkerTest, FailingStreamEndsTheWorkerAndTheNextSaveIsWhole) {
  // Noise over three segments: many IDAT chunks, so the stream fails while
  // helpers are busy.
  auto image = encode_testing::MakeImage(700, 400, 8, 6);
  encode_testing::FillStore(*image, 17);
  image->EncodeFilters = kAllFilters;
  image->DeflateLevel = 1;
  const Bytes good = SaveWith(*image, Worker::Never);
  for (Worker mode : {Worker::Always, Worker::Auto}) {
    for (uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
      image->InterlaceOnSave = interlace;
      const Bytes whole = SaveWith(*image, Worker::Never);
      for (int64_t limit : {int64_t{100}, int64_t{70000}, int64_t{300000}}) {
        SCOPED_TRACE(testing::Message() << "interlace " << int{interlace} << " limit " << limit);
        image->Settings.HelperThreads = mode == Worker::Always ? 1 : kAutoHelperThreads;
        encode_testing::FailingStream out(limit);
        EXPECT_THROW(image->SaveToStream(out), platform::EWriteError);
        EXPECT_LE(out.Size(), limit);
        EXPECT_EQ(encode_testing::Save(*image), whole);
        image->Settings.HelperThreads = kAutoHelperThreads;
      }
    }
  }
  image->InterlaceOnSave = 0;
  EXPECT_EQ(SaveWith(*image, Worker::Always), good);
}

TEST(EncodeWorkerTest, SaveWhereNoThreadCanBeMadeRunsOnOneThread) {
  // Two segments, whose helper cannot start.
  auto image = encode_testing::MakeImage(700, 500, 8, 2);
  encode_testing::FillStore(*image, 23, /*smooth=*/true);
  image->EncodeFilters = kAllFilters;
  for (uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
    image->InterlaceOnSave = interlace;
    EXPECT_EQ(SaveWith(*image, Worker::StartFails), SaveWith(*image, Worker::Never))
        << "interlace " << int{interlace};
  }
}

}  // namespace
}  // namespace png
