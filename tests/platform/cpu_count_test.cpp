// The usable CPU count: cgroup v2 texts parsed as the kernel writes them, and
// the affinity mask of the calling thread counted as it is now; the free CPU
// count: load texts parsed, and the count within the usable one.
#include "platform/cpu_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/one_cpu.h"

namespace {

TEST(CpuCount, CpuMaxQuotaRoundsUpAndMaxIsNoLimit) {
  struct Case {
    const char* text;
    std::optional<unsigned> cpus;
  };
  const Case cases[] = {
      {"max 100000\n", std::nullopt},  // no limit
      {"100000 100000\n", 1u},
      {"150000 100000\n", 2u},  // one and a half CPUs: two may run at once
      {"50000 100000", 1u},     // half a CPU still runs on one
      {"400000 100000\n", 4u},
      {"1 1000000\n", 1u},
      {"  250000   100000  \n", 3u},
      {"", std::nullopt},
      {"max", std::nullopt},
      {"100000", std::nullopt},  // no period
      {"100000 0\n", std::nullopt},
      {"0 100000\n", std::nullopt},
      {"-5 100000\n", std::nullopt},
      {"12x 100000\n", std::nullopt},
      {"100000 10000x\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::CpuMaxLimit(c.text), c.cpus) << "\"" << c.text << "\"";
  }
}

TEST(CpuCount, CgroupPathIsTheUnifiedHierarchyLine) {
  EXPECT_EQ(platform::CgroupV2Path("0::/user.slice/session-3.scope\n"),
            "/user.slice/session-3.scope");
  // Hybrid systems list the v1 controllers too; only the "0::" line counts.
  EXPECT_EQ(platform::CgroupV2Path("12:cpu,cpuacct:/a\n1:name=systemd:/b\n0::/c\n"), "/c");
  EXPECT_EQ(platform::CgroupV2Path("0::/\n"), "/");
  EXPECT_EQ(platform::CgroupV2Path("4:memory:/x\n1:cpu:/\n"), std::nullopt);
  EXPECT_EQ(platform::CgroupV2Path(""), std::nullopt);
}

TEST(CpuCount, CgroupMountIsFoundByFilesystemType) {
  const std::string mountinfo =
      "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "30 25 0:26 / /sys/fs/cgroup/cpu rw,nosuid shared:9 - cgroup cgroup rw,cpu\n"
      "31 25 0:27 / /sys/fs/cgroup/unified rw,nosuid shared:10 - cgroup2 cgroup2 rw\n";
  EXPECT_EQ(platform::CgroupV2Mount(mountinfo), "/sys/fs/cgroup/unified");
  // Optional fields (none, or several) come before the separator.
  EXPECT_EQ(platform::CgroupV2Mount("40 1 0:30 / /sys/fs/cgroup rw - cgroup2 none rw\n"),
            "/sys/fs/cgroup");
  EXPECT_EQ(platform::CgroupV2Mount("30 25 0:26 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw\n"),
            std::nullopt);
}

TEST(CpuCount, OneCpuMaskCountsOne) {
  const unsigned before = platform::UsableCpuCount();
  EXPECT_GE(before, 1u);
  {
    const testing_support::OneCpuScope one_cpu;
    if (!one_cpu.active()) GTEST_SKIP() << "the affinity mask cannot be narrowed here";
    EXPECT_EQ(platform::UsableCpuCount(), 1u);
  }
  EXPECT_EQ(platform::UsableCpuCount(), before) << "the count follows the mask back";
}

TEST(CpuCount, LoadavgGivesItsRunnableTasks) {
  struct Case {
    const char* text;
    std::optional<unsigned> runnable;
  };
  const Case cases[] = {
      {"0.50 0.40 0.30 1/189 1234\n", 1u},
      {"3.57 5.03 4.71 17/249 1649\n", 17u},
      {"0.00 0.00 0.00 0/0 1", 0u},
      {"", std::nullopt},
      {"0.50 0.40 0.30", std::nullopt},
      {"0.50 0.40 0.30 12 1234", std::nullopt},  // no total
      {"0.50 0.40 0.30 x/189 1234", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::LoadavgRunnable(c.text), c.runnable) << c.text;
  }
}

TEST(CpuCount, FreeCpusAreTheUsableOnesLessTheOtherRunnableTasks) {
  struct Case {
    unsigned usable, runnable, free;
  };
  const Case cases[] = {
      {2, 1, 2},                 // only the caller runs
      {2, 0, 2},                 // read between two ticks
      {2, 2, 1},                 // a second process of a two-wide batch
      {2, 9, 1},                 // never below one
      {15, 3, 13}, {15, 15, 1},  // a batch of one process per CPU
      {1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FreeCpus(c.usable, c.runnable), c.free) << c.usable << " " << c.runnable;
  }
}

TEST(CpuCount, FreeCpusAreAtMostTheUsableOnesAndAllOfThemWithOtherTasksIgnored) {
  const unsigned usable = platform::UsableCpuCount();
  const unsigned free = platform::FreeCpuCount();
  EXPECT_GE(free, 1u);
  EXPECT_LE(free, usable);
  const platform::ScopedOtherTasksIgnored ignored;
  EXPECT_EQ(platform::FreeCpuCount(), usable);
  const testing_support::OneCpuScope one_cpu;
  if (!one_cpu.active()) GTEST_SKIP() << "the affinity mask cannot be narrowed here";
  EXPECT_EQ(platform::FreeCpuCount(), 1u);
}

}  // namespace
