// End-to-end runs of the built pngcanvas binary: argument handling and the
// exact failure report.
#include <gtest/gtest.h>

#include <regex>

#include "png/errors.h"
#include "support/png_builder.h"
#include "support/process.h"

namespace {

using testing_support::FileExists;
using testing_support::RunPngCanvas;
using testing_support::TempDir;

testing_support::Bytes ValidPng() {
  return testing_support::SimplePng(2, 1, 8, 2, {0, 10, 20, 30, 40, 50, 60});
}

// The report: title line, then "Exception <class> dans le module pngcanvas à <address>.",
// CR LF, the message with a final full stop, CR LF.
void ExpectReport(const testing_support::RunResult& run, const std::string& class_name,
                  const std::string& message_with_stop) {
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_output, "");
  const std::regex shape("Erreur d'application\nException " + class_name +
                         " dans le module pngcanvas à ([0-9A-F]{16})\\.\r\n([^]*)\r\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(run.standard_error, match, shape)) << run.standard_error;
  EXPECT_EQ(match[2].str(), message_with_stop);
}

TEST(Command, NoArgumentsReportsOpenErrorWithEmptyPath) {
  TempDir dir;
  const auto run = testing_support::RunProgram(testing_support::PngCanvasBinary(), {});
  ExpectReport(run, "EFOpenError", "Impossible d'ouvrir le fichier .");
}

TEST(Command, MissingInputFile) {
  TempDir dir;
  const auto run = RunPngCanvas({dir.File("absent.png"), dir.File("out.png")});
  ExpectReport(run, "EFOpenError",
               "Impossible d'ouvrir le fichier " + dir.File("absent.png") + ".");
  EXPECT_FALSE(FileExists(dir.File("out.png")));
}

TEST(Command, OneArgumentReadsThenFailsToCreateEmptyPath) {
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("in.png"), ValidPng());
  const auto run = RunPngCanvas({dir.File("in.png")});
  ExpectReport(run, "EFCreateError", "Impossible de créer le fichier .");
}

TEST(Command, BadSignatureCreatesNoOutput) {
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("in.png"), {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
  const auto run = RunPngCanvas({dir.File("in.png"), dir.File("out.png")});
  ExpectReport(run, "EPNGInvalidFileHeader", std::string(png::msg::kInvalidFileHeader));
  EXPECT_FALSE(FileExists(dir.File("out.png")));
}

TEST(Command, UncreatableOutputPath) {
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("in.png"), ValidPng());
  const std::string out = dir.File("missing-folder/out.png");
  const auto run = RunPngCanvas({dir.File("in.png"), out});
  ExpectReport(run, "EFCreateError", "Impossible de créer le fichier " + out + ".");
}

TEST(Command, MessageWithoutFinalStopGetsOne) {
  TempDir dir;
  // A CRC error's message does not end in a full stop; the report adds one.
  auto bytes = ValidPng();
  bytes[8 + 8 + 13] ^= 1;  // first byte of the IHDR CRC
  testing_support::WriteFileBytes(dir.File("in.png"), bytes);
  const auto run = RunPngCanvas({dir.File("in.png"), dir.File("out.png")});
  ExpectReport(run, "EPngInvalidCRC", std::string(png::msg::kInvalidCRC) + ".");
  EXPECT_FALSE(FileExists(dir.File("out.png")));
}

TEST(Command, SucceedsSilentlyAndIgnoresExtraArguments) {
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("in.png"), ValidPng());
  const auto run = RunPngCanvas({dir.File("in.png"), dir.File("out.png"), "extra", "more"});
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.standard_output, "");
  EXPECT_TRUE(FileExists(dir.File("out.png")));
  EXPECT_FALSE(FileExists("extra"));
}

}  // namespace
