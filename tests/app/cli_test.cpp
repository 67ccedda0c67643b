// End-to-end runs of the built pngcanvas binary: argument handling and the
// exact failure report.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "png/errors.h"
#include "support/png_builder.h"
#include "support/process.h"

namespace {

using testing_support::FileExists;
using testing_support::RunPngCanvas;
using testing_support::TempDir;

// One row of two RGB pixels: the leading 0 is the filter byte, followed by 2 * 3 samples.
testing_support::Bytes ValidPng() {
  return testing_support::SimplePng(2, 1, 8, 2, {0, 10, 20, 30, 40, 50, 60});
}

// The report: title line, then "Exception <class> dans le module pngcanvas à <address>.",
// CR LF, the message with a final full stop, CR LF.
void ExpectReport(const testing_support::RunResult& run, const std::string& class_name,
                  const std::string& message_with_stop) {
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_output, "");
  // The address can vary, so only its form of 16 hexadecimal digits is checked. The class name
  // goes into the pattern unescaped and must hold no regex characters.
  const std::regex shape("Erreur d'application\nException " + class_name +
                         " dans le module pngcanvas à ([0-9A-F]{16})\\.\r\n([^]*)\r\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(run.standard_error, match, shape)) << run.standard_error;
  // The message is compared as plain text instead of being built into the pattern, because paths
  // and messages contain full stops that a regex would read as wildcards.
  EXPECT_EQ(match[2].str(), message_with_stop);
}

TEST(Command, NoArgumentsReportsOpenErrorWithEmptyPath) {
  TempDir dir;
  const auto run = testing_support::RunProgram(testing_support::PngCanvasBinary(), {});
  // With an empty path nothing stands between the space and the full stop.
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
  // The input is valid, so the run gets past loading and the error can come only from the empty
  // output path.
  const auto run = RunPngCanvas({dir.File("in.png")});
  ExpectReport(run, "EFCreateError", "Impossible de créer le fichier .");
}

TEST(Command, BadSignatureCreatesNoOutput) {
  TempDir dir;
  // Ten bytes, more than the eight of a PNG signature, so the content is what gets rejected and
  // not a short read.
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
  // The offset skips the 8-byte signature, the 8 bytes of length and type, and the 13 bytes of
  // IHDR data, which gives byte 29. Flipping a bit is certain to change the value, whatever the
  // CRC was.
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
  // A relative name, so this looks in the test's working directory, where a third argument taken
  // as an output path would have left a file.
  EXPECT_FALSE(FileExists("extra"));
}

// Larger than the stream buffer, with chunks the loader skips by seeking: a
// long cHRM before the image data and a late IDAT after a text.
testing_support::Bytes PngWithSkippedChunks() {
  using testing_support::Bytes;
  using testing_support::Chunk;
  constexpr uint32_t kWidth = 300, kHeight = 200;
  Bytes raw;
  for (uint32_t y = 0; y < kHeight; ++y) {
    raw.push_back(0);
    for (uint32_t i = 0; i < kWidth * 3; ++i) raw.push_back(static_cast<uint8_t>(i * 31 + y * 7));
  }
  // The cuts below use fixed offsets and need more than 140000 bytes. The raw rows hold 200 * (1 +
  // 900) = 180200 bytes, and the 0 asks for no compression, so the stream stays longer than that.
  const Bytes data = testing_support::Deflate(raw, 0);
  // Takes the half-open range from..to, which must lie within data; neighbouring parts therefore
  // join without a gap or overlap.
  const auto part = [&](size_t from, size_t to) {
    return Chunk("IDAT", Bytes(data.begin() + static_cast<long>(from),
                               data.begin() + static_cast<long>(to)));
  };
  return testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(kWidth, kHeight, 8, 2),
       Chunk("cHRM", Bytes(100000, 1)), part(0, 70000), part(70000, 140000),
       part(140000, data.size()), Chunk("tEXt", {'k', 0, 'v'}), Chunk("IDAT", Bytes(70000, 2)),
       testing_support::Iend()});
}

// Two runs need not report the same address, so it is blanked before their reports are compared.
std::string MaskAddress(const std::string& report) {
  return std::regex_replace(report, std::regex("à [0-9A-F]{16}"), "à ADDRESS");
}

// The input arriving through a pipe behaves as the same bytes in a file.
TEST(Command, InputThroughAPipeGivesWhatTheFileGives) {
  const testing_support::Bytes whole = PngWithSkippedChunks();
  // The signature, IHDR and cHRM take 8 + 25 + 100012 = 100045 bytes, and the first IDAT ends at
  // 170057. A cut at 150000 thus falls inside that chunk's data.
  const struct {
    const char* name;
    testing_support::Bytes bytes;
  } kInputs[] = {
      {"whole file", whole},
      {"cut inside the image data", testing_support::Bytes(whole.begin(), whole.begin() + 150000)},
  };
  // After -c and the script, the shell assigns the next arguments to $0, $1 and $2: the binary,
  // the input and the output. The first script feeds standard input, while the second hands over a
  // path to a pipe made by bash.
  const struct {
    const char* shell;
    const char* script;
  } kPipes[] = {
      {"/bin/sh", "cat \"$1\" | \"$0\" /dev/stdin \"$2\""},
      {"/bin/bash", "\"$0\" <(cat \"$1\") \"$2\""},
  };
  for (const auto& input : kInputs) {
    TempDir dir;
    testing_support::WriteFileBytes(dir.File("in.png"), input.bytes);
    // The run on the plain file sets what is expected, for the cut input too: both pipes must then
    // fail with the same report.
    const auto from_file = RunPngCanvas({dir.File("in.png"), dir.File("file.png")});
    for (const auto& pipe : kPipes) {
      SCOPED_TRACE(std::string(input.name) + " through " + pipe.shell);
      if (!FileExists(pipe.shell)) {
        ADD_FAILURE() << pipe.shell << " is needed to run the command through a pipe";
        continue;
      }
      const std::string out = dir.File("pipe.png");
      const auto from_pipe = testing_support::RunProgram(
          pipe.shell,
          {"-c", pipe.script, testing_support::PngCanvasBinary(), dir.File("in.png"), out});
      EXPECT_EQ(from_pipe.exit_code, from_file.exit_code) << from_pipe.standard_error;
      EXPECT_EQ(MaskAddress(from_pipe.standard_error), MaskAddress(from_file.standard_error));
      EXPECT_EQ(FileExists(out), FileExists(dir.File("file.png")));
      if (FileExists(out)) {
        EXPECT_EQ(testing_support::ReadFileBytes(out),
                  testing_support::ReadFileBytes(dir.File("file.png")));
      }
      // Both pipes write to the same path, so a file left by the first would hide a missing output
      // of the second.
      std::remove(out.c_str());
    }
  }
}

}  // namespace
