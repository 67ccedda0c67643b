// Locates the conformance data beside the source tree. Tests that need it
// call RequireSharedDir(): it skips when the data is absent, except under CI
// (CI=true), where absence is a failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

// The configured data folder (PNGCANVAS_SHARED_DIR), or the PNGCANVAS_SHARED
// environment variable when set.
std::string SharedDir();
bool SharedDirPresent(const std::string& subdir);
// Sorted paths of the files in subdir whose names end in suffix.
std::vector<std::string> ListFiles(const std::string& subdir, const std::string& suffix = ".png");

}  // namespace testing_support

// Skips the test (or fails it under CI) when subdir of the data folder is missing.
#define REQUIRE_SHARED_DIR(subdir)                                                               \
  do {                                                                                           \
    if (!::testing_support::SharedDirPresent(subdir)) {                                          \
      const char* ci = std::getenv("CI");                                                        \
      if (ci && std::string(ci) == "true") {                                                     \
        FAIL() << "conformance data missing under CI: " << ::testing_support::SharedDir() << "/" \
               << (subdir);                                                                      \
      }                                                                                          \
      GTEST_SKIP()                                                                               \
          << "conformance data not found (" << ::testing_support::SharedDir() << "/" << (subdir) \
          << "); configure with -DPNGCANVAS_SHARED_DIR=FOLDER or set PNGCANVAS_SHARED=FOLDER "   \
             "to run this test";                                                                 \
    }                                                                                            \
  } while (0)
