// Hostile input through the command's path: each catalogued file ends in its
// outcome in memory and in the built binary alike; every cut of a few valid
// files fails cleanly; no single-bit flip of a small file goes unnoticed, and
// with the CRCs repaired every flip still ends in success or a family error.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/compose.h"
#include "fuzz/exercise.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "png/errors.h"
#include "png/image.h"
#include "support/hostile_files.h"
#include "support/process.h"

namespace {

using testing_support::Bytes;
using testing_support::HostileFile;

// Load, compose and save in memory. Returns the class of the error that ended
// the run, or "" when it went through; anything but a family error escapes
// and fails the test.
std::string CommandPathOutcome(const Bytes& file) {
  png::TPNGObject image;
  try {
    platform::TMemoryStream input(file);
    image.LoadFromStream(input);
    app::ComposeOntoCanvas(image);
    platform::TMemoryStream output;
    image.SaveToStream(output);
    png::TPNGObject reloaded;
    platform::TMemoryStream again(output.Bytes());
    reloaded.LoadFromStream(again);
    EXPECT_EQ(reloaded.GetWidth(), app::kCanvasWidth);
    EXPECT_EQ(reloaded.GetHeight(), app::kCanvasHeight);
  } catch (const platform::Exception& error) {
    return error.ClassName();
  }
  return "";
}

void ExpectFailureReport(const testing_support::RunResult& run, const std::string& class_name) {
  EXPECT_EQ(run.exit_code, 1);
  const std::regex shape("Erreur d'application\nException " + class_name +
                         " dans le module pngcanvas à [0-9A-F]{16}\\.\r\n[^]*\\.\r\n");
  EXPECT_TRUE(std::regex_match(run.standard_error, shape)) << run.standard_error;
}

TEST(HostileInput, EachFileEndsInItsOutcome) {
  for (const HostileFile& file : testing_support::HostileFiles()) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(CommandPathOutcome(file.bytes), file.outcome);
  }
}

// Delivers the bytes but cannot tell its size, as a pipe.
class UnsizedStream : public platform::TStream {
 public:
  explicit UnsizedStream(const Bytes& bytes) : bytes_(bytes) {}
  int64_t Read(void* buffer, int64_t count) override { return bytes_.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return bytes_.Write(buffer, count); }
  int64_t Seek(int64_t offset) override { return bytes_.Seek(offset); }
  int64_t Position() const override { return bytes_.Position(); }

 private:
  platform::TMemoryStream bytes_;
};

// A header whose store the rest of the stream can never fill is refused before
// the store is made; without a known size the decoder finds the end instead.
TEST(HostileInput, HugeHeaderIsJudgedAgainstTheStreamSize) {
  const Bytes file = testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(8192, 8192, 8, 2),
       testing_support::Chunk("IDAT", testing_support::Deflate(Bytes(64, 0))),
       testing_support::Iend()});
  png::TPNGObject image;
  platform::TMemoryStream sized(file);
  EXPECT_THROW(image.LoadFromStream(sized), png::EPngUnexpectedEnd);
  EXPECT_EQ(image.ChunkList.SlotCount(), 1u);  // the header, without a store
  UnsizedStream unsized(file);
  EXPECT_THROW(image.LoadFromStream(unsized), png::EPNGMissingMultipleIDAT);
}

TEST(HostileInput, CommandReportsTheSameOutcomeAndWritesOnlyOnSuccess) {
  testing_support::TempDir dir;
  for (const HostileFile& file : testing_support::HostileFiles()) {
    SCOPED_TRACE(file.name);
    const std::string in = dir.File(file.name);
    const std::string out = dir.File("out-" + file.name);
    testing_support::WriteFileBytes(in, file.bytes);
    const auto run = testing_support::RunPngCanvas({in, out});
    if (file.outcome.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.standard_error;
      EXPECT_EQ(run.standard_error, "");
    } else {
      ExpectFailureReport(run, file.outcome);
    }
    // Every failure here comes before the save, which alone creates the output.
    EXPECT_EQ(testing_support::FileExists(out), file.outcome.empty());
  }
}

TEST(HostileInput, FileLevelFailuresOfTheCommand) {
  testing_support::TempDir dir;
  const Bytes valid = testing_support::SmallValidFiles().front().bytes;
  testing_support::WriteFileBytes(dir.File("in.png"), valid);
  const struct {
    std::string input, output, outcome;
  } kCases[] = {
      {dir.path(), dir.File("out.png"), "EFOpenError"},  // a directory as the input
      {dir.File("in.png"), dir.File("missing/out.png"), "EFCreateError"},
      {dir.File("in.png"), dir.path(), "EFCreateError"},  // a directory as the output
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    const auto run = testing_support::RunPngCanvas({c.input, c.output});
    ExpectFailureReport(run, c.outcome);
    EXPECT_NE(run.standard_error.find(c.outcome == "EFOpenError" ? c.input : c.output),
              std::string::npos)
        << "the report names the path";
  }
  EXPECT_FALSE(testing_support::FileExists(dir.File("out.png")));
}

// Cut at every byte, a file can never load: something after the cut is
// always missing (at the least the IEND CRC).
TEST(HostileInput, EveryPrefixOfAValidFileFails) {
  for (const HostileFile& file : testing_support::SmallValidFiles()) {
    SCOPED_TRACE(file.name);
    ASSERT_EQ(CommandPathOutcome(file.bytes), "");
    for (size_t size = 0; size < file.bytes.size(); ++size) {
      const Bytes prefix(file.bytes.begin(), file.bytes.begin() + static_cast<long>(size));
      EXPECT_NE(CommandPathOutcome(prefix), "") << "cut at " << size;
    }
  }
}

// CRC-32 catches every single-bit error, so a flip anywhere must fail; with
// the CRCs recomputed the flip reaches the parsers and the decoder, and the
// run must still end in success or a family error with a sound output.
TEST(HostileInput, EverySingleBitFlipOfASmallFile) {
  const Bytes original = testing_support::SmallValidFiles().back().bytes;
  ASSERT_LT(original.size(), 200u);
  int loaded_after_repair = 0;
  for (size_t at = 0; at < original.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
      Bytes flipped = original;
      flipped[at] ^= static_cast<uint8_t>(1u << bit);
      EXPECT_NE(CommandPathOutcome(flipped), "");
      if (!fuzzing::RepairChunkCrcs(flipped)) continue;
      const fuzzing::Outcome outcome = fuzzing::ExerciseCommand(flipped);
      EXPECT_EQ(outcome.broken, "");
      if (outcome.loaded) ++loaded_after_repair;
    }
  }
  // Flips in pixel data and ancillary fields keep the file loadable.
  EXPECT_GT(loaded_after_repair, 100);
}

}  // namespace
