// A save that fails part-way: the stream's write error reaches the caller
// unchanged with the bytes before it in place, and the command reports it
// with exit code 1, leaving the output as far as it was written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "app/compose.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "png/image.h"
#include "support/png_builder.h"
#include "support/process.h"

namespace {

using testing_support::Bytes;

// Accepts the first limit bytes, then refuses like a full device: the write
// that crosses the limit stores what fits and raises.
class RefusingStream : public platform::TStream {
 public:
  explicit RefusingStream(size_t limit) : limit_(limit) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    const size_t room = limit_ - bytes_.size();
    const auto* in = static_cast<const uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), in, in + std::min<size_t>(room, static_cast<size_t>(count)));
    if (static_cast<size_t>(count) > room) platform::Raise<platform::EWriteError>(kRefusal);
    return count;
  }
  int64_t Seek(int64_t) override { return static_cast<int64_t>(bytes_.size()); }
  int64_t Position() const override { return static_cast<int64_t>(bytes_.size()); }
  const Bytes& Written() const { return bytes_; }

  static constexpr const char* kRefusal = "no space left on the device";

 private:
  size_t limit_;
  Bytes bytes_;
};

// A noisy 64 x 48 RGB input, so that the canvas's image data is not tiny.
Bytes NoisyInput() {
  Bytes raw;
  uint32_t state = 7;
  for (int y = 0; y < 48; ++y) {
    raw.push_back(0);
    for (int i = 0; i < 64 * 3; ++i) {
      state = state * 1103515245u + 12345u;
      raw.push_back(static_cast<uint8_t>(state >> 16));
    }
  }
  return testing_support::SimplePng(64, 48, 8, 2, raw);
}

void LoadAndCompose(png::TPNGObject& image) {
  platform::TMemoryStream input(NoisyInput());
  image.LoadFromStream(input);
  app::ComposeOntoCanvas(image);
}

TEST(PartialOutput, WriteErrorPropagatesUnchangedAfterTheBytesThatFit) {
  png::TPNGObject image;
  LoadAndCompose(image);
  platform::TMemoryStream whole;
  image.SaveToStream(whole);
  const Bytes& complete = whole.Bytes();
  ASSERT_GT(complete.size(), 1000u);
  // In the signature, inside the IHDR, in the first IDAT's header, inside its
  // data, and one byte short of the end.
  for (const size_t limit : {size_t{0}, size_t{5}, size_t{20}, size_t{37}, size_t{41},
                             complete.size() / 2, complete.size() - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RefusingStream stream(limit);
    try {
      image.SaveToStream(stream);
      ADD_FAILURE() << "the save went through";
    } catch (const platform::EWriteError& error) {
      EXPECT_EQ(error.ClassName(), "EWriteError");
      EXPECT_EQ(error.Message(), RefusingStream::kRefusal);
    }
    ASSERT_EQ(stream.Written().size(), limit);
    EXPECT_TRUE(std::equal(stream.Written().begin(), stream.Written().end(), complete.begin()));
  }
}

TEST(PartialOutput, CommandReportsAFullDevice) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no full device on this system";
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("in.png"), NoisyInput());
  const auto run = testing_support::RunPngCanvas({dir.File("in.png"), "/dev/full"});
  EXPECT_EQ(run.exit_code, 1);
  const std::regex shape(
      "Erreur d'application\nException EWriteError dans le module pngcanvas à [0-9A-F]{16}\\.\r\n"
      "[^\r]*/dev/full[^\r]*\\.\r\n");
  EXPECT_TRUE(std::regex_match(run.standard_error, shape)) << run.standard_error;
}

// Runs the command with the size of files it may write capped at limit bytes
// (SIGXFSZ ignored, so an over-long write fails with EFBIG instead).
testing_support::RunResult RunWithFileSizeLimit(const std::vector<std::string>& args,
                                                rlim_t limit) {
  testing_support::TempDir scratch;
  const std::string err_path = scratch.File("stderr");
  const std::string program = testing_support::PngCanvasBinary();
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit cap{limit, limit};
    signal(SIGXFSZ, SIG_IGN);
    if (!freopen(err_path.c_str(), "w", stderr) || setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(99);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(98);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  testing_support::RunResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const Bytes err = testing_support::ReadFileBytes(err_path);
  result.standard_error.assign(err.begin(), err.end());
  return result;
}

TEST(PartialOutput, CommandReportsAFileThatCannotGrowAndKeepsWhatWasWritten) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("in.png"), NoisyInput());
  const std::string out = dir.File("out.png");
  ASSERT_EQ(testing_support::RunPngCanvas({dir.File("in.png"), out}).exit_code, 0);
  const Bytes complete = testing_support::ReadFileBytes(out);
  ASSERT_GT(complete.size(), 3000u);

  constexpr rlim_t kLimit = 3000;
  const auto run = RunWithFileSizeLimit({dir.File("in.png"), out}, kLimit);
  EXPECT_EQ(run.exit_code, 1);
  const std::regex shape(
      "Erreur d'application\nException EWriteError dans le module pngcanvas "
      "à [0-9A-F]{16}\\.\r\n[^\r]*" +
      out + "[^\r]*\\.\r\n");
  EXPECT_TRUE(std::regex_match(run.standard_error, shape)) << run.standard_error;
  // The output stays as far as it was written: a prefix of the complete file.
  const Bytes partial = testing_support::ReadFileBytes(out);
  ASSERT_EQ(partial.size(), kLimit);
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), complete.begin()));
}

}  // namespace
