// The code address in the failure report: the same at every run of one binary, and one that
// addr2line resolves in that binary to the statement that raised the error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "app/report.h"
#include "support/png_builder.h"
#include "support/process.h"

namespace {

using testing_support::Bytes;
using testing_support::RunPngCanvas;
using testing_support::TempDir;

// Returns the sixteen hex digits of the first match in standard error, or an empty string when the
// report holds no address in that exact form. Upper-case digits, the full stop and the CRLF are
// all part of the match.
std::string ReportedAddress(const testing_support::RunResult& run) {
  static const std::regex where(" à ([0-9A-F]{16})\\.\r\n");
  std::smatch match;
  if (!std::regex_search(run.standard_error, match, where)) return "";
  return match[1].str();
}

// Lines count from 1: the loop reads that many times and the last text read is the answer. If the
// file cannot be opened or ends too early the stream has failed and the result is empty.
std::string SourceLine(const std::string& file, int line) {
  std::ifstream in(file);
  std::string text;
  for (int i = 0; i < line && std::getline(in, text); ++i) {
  }
  return in ? text : "";
}

// Empty bytes mean that the file must not exist at all.
struct BadInput {
  const char* name;
  Bytes bytes;
};

std::vector<BadInput> BadInputs() {
  using namespace testing_support;
  // One row of raw image data: filter byte 0, then two pixels of three bytes.
  const Bytes raw = {0, 10, 20, 30, 40, 50, 60};
  Bytes bad_ihdr_crc = SimplePng(2, 1, 8, 2, raw);
  // The 8 signature bytes, the 8 bytes of chunk length and type and the 13 header bytes put the
  // first CRC byte at offset 29.
  bad_ihdr_crc[8 + 8 + 13] ^= 1;
  const Bytes bad_idat_crc =
      Concat({Signature(), Ihdr(2, 1, 8, 2), Chunk("IDAT", Deflate(raw), 1), Iend()});
  const Bytes not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  return {{"header chunk CRC", bad_ihdr_crc},
          {"image data CRC", bad_idat_crc},
          {"signature", not_png},
          {"missing file", {}}};
}

TEST(ReportAddress, IsStableAcrossRunsAndResolvesToTheRaisingStatement) {
  const std::string addr2line = PNGCANVAS_ADDR2LINE;
  // In a shared build the codec's addresses are offsets in its libraries, not in the program.
  const bool can_resolve =
      !PNGCANVAS_SHARED_LIBS && !addr2line.empty() && access(addr2line.c_str(), X_OK) == 0;
  TempDir dir;
  for (const auto& input : BadInputs()) {
    SCOPED_TRACE(input.name);
    const std::string path = dir.File("in.png");
    // The directory is shared by all the inputs, so the file written for the previous one has to
    // go before the missing-file case runs.
    if (input.bytes.empty()) {
      std::remove(path.c_str());
    } else {
      testing_support::WriteFileBytes(path, input.bytes);
    }
    // Both runs get the same arguments, so a difference in the address can come only from the run
    // itself, such as a program loaded at another base.
    const auto first = RunPngCanvas({path, dir.File("out.png")});
    const auto second = RunPngCanvas({path, dir.File("out.png")});
    const std::string address = ReportedAddress(first);
    ASSERT_NE(address, "") << first.standard_error;
    EXPECT_EQ(ReportedAddress(second), address);
    // Goes on with the next input instead of skipping here, so that stability is still checked for
    // each of them.
    if (!can_resolve) continue;

    // -f -C: the (demangled) function, then file:line of the innermost inlined frame.
    const auto resolved = testing_support::RunProgram(
        addr2line, {"-f", "-C", "-e", testing_support::PngCanvasBinary(), address});
    ASSERT_EQ(resolved.exit_code, 0) << resolved.standard_error;
    std::smatch match;
    // The dot does not match a newline, so group 1 is the function line. From "/src/a.cpp:120
    // (discriminator 2)" groups 2 and 3 take "/src/a.cpp" and "120".
    const std::regex shape("(.*)\n(.*):([0-9?]+)( \\(discriminator [0-9]+\\))?\n");
    ASSERT_TRUE(std::regex_match(resolved.standard_output, match, shape))
        << resolved.standard_output;
    const std::string function = match[1].str();
    EXPECT_TRUE(function.rfind("png::", 0) == 0 || function.rfind("platform::", 0) == 0)
        << address << " resolves to " << function;
    // Without line tables only the function can be checked.
    if (match[2].str() == "??" || match[3].str() == "?") continue;
    // stoi throws on a lone question mark, which the check above has already turned away.
    const std::string line = SourceLine(match[2].str(), std::stoi(match[3].str()));
    EXPECT_NE(line.find("Raise"), std::string::npos)
        << address << " resolves to " << match[2].str() << ":" << match[3].str() << ": " << line;
  }
  // GTEST_SKIP leaves the test at once, so it has to follow the loop.
  if (PNGCANVAS_SHARED_LIBS) {
    GTEST_SKIP() << "shared build: addresses checked for stability only (resolve them in the "
                    "library that holds the code)";
  }
  if (!can_resolve) GTEST_SKIP() << "addr2line not found: addresses checked for stability only";
}

TEST(ReportAddress, NoAddressPrintsZeros) {
  // A null address still fills the sixteen digits, and the message gains its full stop here.
  EXPECT_EQ(app::FormatFailureReport("EOutOfMemory", "pngcanvas", nullptr, "Mémoire insuffisante"),
            "Exception EOutOfMemory dans le module pngcanvas à 0000000000000000.\r\n"
            "Mémoire insuffisante.\r\n");
}

}  // namespace
