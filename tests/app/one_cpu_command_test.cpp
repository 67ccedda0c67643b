// The command on one usable CPU, as under taskset -c N: the load, the save
// ahead and the save start no helper thread, and the tool writes the file it
// writes on every core.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/compose.h"
#include "app/save_ahead.h"
#include "platform/cpu_count.h"
#include "platform/stream.h"
#include "png/codec/helper_thread.h"
#include "png/image.h"
#include "support/one_cpu.h"
#include "support/png_builder.h"
#include "support/process.h"

namespace {

using testing_support::Bytes;

// Large enough for the decode worker, taller than the canvas for the save
// ahead: every helper the command has would start on several CPUs.
Bytes LargeNoisyPng() {
  constexpr uint32_t kWidth = 700, kHeight = 600;
  Bytes raw;
  uint32_t state = 99;
  for (uint32_t y = 0; y < kHeight; ++y) {
    raw.push_back(static_cast<uint8_t>(y % 5));
    for (uint32_t x = 0; x < kWidth * 3; ++x) {
      state = state * 1103515245u + 12345u;
      raw.push_back(static_cast<uint8_t>(state >> 24));
    }
  }
  return testing_support::SimplePng(kWidth, kHeight, 8, 2, raw);
}

// The command's own steps, in this process: helper threads started.
uint64_t HelpersForCommand(const Bytes& file) {
  const uint64_t before = png::HelperThread::StartedCount();
  png::TPNGObject image;
  platform::TMemoryStream input(file);
  image.Settings.PlaceHelpersOffCaller = true;
  const auto ahead = app::LoadForCanvas(image, [&] { image.LoadFromStream(input); });
  app::ComposeOntoCanvas(image);
  platform::TMemoryStream output;
  app::SaveCanvas(image, ahead.get(), output);
  return png::HelperThread::StartedCount() - before;
}

TEST(OneCpuCommand, StartsNoHelperThread) {
  const Bytes file = LargeNoisyPng();
  {
    const testing_support::OneCpuScope one_cpu;
    if (!one_cpu.active()) GTEST_SKIP() << "the affinity mask cannot be narrowed here";
    EXPECT_EQ(HelpersForCommand(file), 0u);
  }
  // The count sees helpers where there are some: the save ahead at least
  // (the other tests running beside this one do not count).
  if (platform::UsableCpuCount() >= 2) {
    const platform::ScopedOtherTasksIgnored idle;
    EXPECT_GE(HelpersForCommand(file), 1u);
  }
}

TEST(OneCpuCommand, ToolWritesTheSameFileOnOneCpu) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("in.png"), LargeNoisyPng());
  const auto all = testing_support::RunPngCanvas({dir.File("in.png"), dir.File("all.png")});
  ASSERT_EQ(all.exit_code, 0) << all.standard_error;
  // The tool inherits the narrowed mask, as it would from taskset.
  const testing_support::OneCpuScope one_cpu;
  if (!one_cpu.active()) GTEST_SKIP() << "the affinity mask cannot be narrowed here";
  const auto one = testing_support::RunPngCanvas({dir.File("in.png"), dir.File("one.png")});
  ASSERT_EQ(one.exit_code, 0) << one.standard_error;
  EXPECT_EQ(testing_support::ReadFileBytes(dir.File("one.png")),
            testing_support::ReadFileBytes(dir.File("all.png")));
}

}  // namespace
