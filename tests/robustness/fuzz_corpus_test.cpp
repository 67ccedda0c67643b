// The fuzz targets' bodies over their seed corpus, as an ordinary test: the
// conformance suite and the collected fuzz inputs of other decoders, each as
// given and with its chunk CRCs repaired.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/exercise.h"
#include "support/png_builder.h"
#include "support/shared_data.h"

namespace {

using testing_support::Bytes;

struct Tally {
  int files = 0;
  int loaded = 0;
};

void RunBothTargets(const std::string& path, Tally& tally) {
  SCOPED_TRACE(path);
  Bytes bytes = testing_support::ReadFileBytes(path);
  for (int round = 0; round < 2; ++round) {
    const fuzzing::Outcome load = fuzzing::ExerciseLoad(bytes);
    EXPECT_EQ(load.broken, "");
    const fuzzing::Outcome command = fuzzing::ExerciseCommand(bytes);
    EXPECT_EQ(command.broken, "");
    EXPECT_EQ(command.loaded, load.loaded);
    if (round == 0 && load.loaded) ++tally.loaded;
    if (!fuzzing::RepairChunkCrcs(bytes)) break;
  }
  ++tally.files;
}

TEST(FuzzCorpus, SuiteFilesRunThroughBothTargets) {
  REQUIRE_SHARED_DIR("pngsuite");
  Tally tally;
  for (const std::string& path : testing_support::ListFiles("pngsuite"))
    RunBothTargets(path, tally);
  EXPECT_GT(tally.files, 150);
  EXPECT_GT(tally.loaded, 140);  // all but the deliberately broken files
}

TEST(FuzzCorpus, CollectedFuzzInputsRunThroughBothTargets) {
  REQUIRE_SHARED_DIR("corpus/fuzz_seeds");
  std::vector<std::string> folders;
  for (const auto& entry :
       std::filesystem::directory_iterator(testing_support::SharedDir() + "/corpus/fuzz_seeds")) {
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  Tally tally;
  for (const std::string& folder : folders) {
    for (const std::string& path : testing_support::ListFiles("corpus/fuzz_seeds/" + folder, "")) {
      RunBothTargets(path, tally);
    }
  }
  EXPECT_GT(tally.files, 1000);
  EXPECT_GT(tally.loaded, 0);
}

}  // namespace
