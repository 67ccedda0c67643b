// Memory and file streams: reads, skips past the end, pipes read in order,
// open, read and write errors.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/exception.h"
#include "platform/stream.h"
#include "support/png_builder.h"
#include "support/process.h"

namespace {

using platform::FileMode;
using platform::TFileStream;

TEST(MemoryStream, ReadsSkipsAndWrites) {
  platform::TMemoryStream stream({1, 2, 3, 4, 5});
  uint8_t buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 2), 2);
  // Seek counts from the current position: 2 + 10 = 12. Nothing is there to read, so the next Read
  // returns 0 instead of failing.
  EXPECT_EQ(stream.Seek(10), 12);  // past the end is allowed
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  stream.Rewind();
  // Asking for 8 gives the 5 bytes there are; a short count is how the end shows.
  EXPECT_EQ(stream.Read(buffer, 8), 5);
  EXPECT_EQ(buffer[4], 5);
  platform::TMemoryStream out;
  out.Write(buffer, 3);
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(out.Size(), 3);
}

TEST(FileStream, ReadsInBlocksAndSeeksLikeMemory) {
  testing_support::TempDir dir;
  std::vector<uint8_t> data(200000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  testing_support::WriteFileBytes(dir.File("in.bin"), data);
  TFileStream stream(dir.File("in.bin"), FileMode::OpenReadShareDenyWrite);
  EXPECT_EQ(stream.Size(), 200000);
  std::vector<uint8_t> got(100);
  EXPECT_EQ(stream.Read(got.data(), 4), 4);
  // 4 bytes are read already, so the skip lands on 70004, and the 100 bytes read there end at
  // 70104.
  EXPECT_EQ(stream.Seek(70000), 70004);
  EXPECT_EQ(stream.Read(got.data(), 100), 100);
  EXPECT_EQ(got[0], data[70004]);
  EXPECT_EQ(got[99], data[70103]);
  std::vector<uint8_t> rest(200000);
  EXPECT_EQ(stream.Read(rest.data(), 200000), 200000 - 70104);
  EXPECT_EQ(rest[0], data[70104]);
  EXPECT_EQ(stream.Read(rest.data(), 1), 0);
}

// A pipe opened by path, fed by a writer thread.
class PipeByPath {
 public:
  // Writing happens in a thread because a pipe holds only a limited amount: writing this much data
  // in the constructor would block before anyone could read. The thread owns the data and the
  // write end, and closing that end is what lets the reader see the end of the data.
  explicit PipeByPath(std::vector<uint8_t> data) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    read_end_ = fds[0];
    writer_ = std::thread([fd = fds[1], data = std::move(data)] {
      // Once the reader is gone a write fails with EPIPE instead of ending the process.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      size_t done = 0;
      while (done < data.size()) {
        // A write may take only part of what is offered, so the loop goes on from the bytes
        // already accepted.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
    });
  }
  // Closing the read end first lets a writer that nobody drained finish.
  ~PipeByPath() {
    ::close(read_end_);
    // A thread that is still joinable when destroyed ends the process, so the join cannot be left
    // out.
    writer_.join();
  }
  // A copy would close the same descriptor twice.
  PipeByPath(const PipeByPath&) = delete;
  PipeByPath& operator=(const PipeByPath&) = delete;
  // Opening this path gives the stream its own way to the read end, so the number is valid only
  // while this object lives.
  std::string Path() const { return "/dev/fd/" + std::to_string(read_end_); }

 private:
  int read_end_ = -1;
  std::thread writer_;
};

TEST(FileStream, PipeIsReadInOrderAndSkipsForwardByReading) {
  std::vector<uint8_t> data(300000);
  // The i / 251 term breaks the 256-byte period of i * 7, so a skip that is wrong by a multiple of
  // 256 does not go unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  PipeByPath pipe(data);
  // Declared after the pipe so that it is destroyed first. If it still held the read end, the
  // pipe's destructor could wait forever for a blocked writer.
  TFileStream stream(pipe.Path(), FileMode::OpenReadShareDenyWrite);
  // The size of a pipe cannot be known, which is reported as -1.
  EXPECT_EQ(stream.Size(), -1);
  std::vector<uint8_t> got(200000);
  ASSERT_EQ(stream.Read(got.data(), 4), 4);
  EXPECT_EQ(got[3], data[3]);
  // Skips within the buffer, past it, and by more than one buffer.
  for (const int64_t skip : {int64_t{10}, int64_t{70000}, int64_t{150000}}) {
    // The targets are 14, 70114 and 220214, as each round also reads 100 bytes.
    const int64_t target = stream.Position() + skip;
    EXPECT_EQ(stream.Seek(skip), target);
    ASSERT_EQ(stream.Read(got.data(), 100), 100) << skip;
    EXPECT_EQ(got[0], data[static_cast<size_t>(target)]) << skip;
    EXPECT_EQ(got[99], data[static_cast<size_t>(target) + 99]) << skip;
    EXPECT_EQ(stream.Position(), target + 100);
  }
  // Back within what the buffer holds is fine.
  const int64_t back = stream.Position() - 50;
  EXPECT_EQ(stream.Seek(-50), back);
  ASSERT_EQ(stream.Read(got.data(), 1), 1);
  EXPECT_EQ(got[0], data[static_cast<size_t>(back)]);
  // A large read goes past the buffer, then the end of the data gives 0.
  const int64_t left = static_cast<int64_t>(data.size()) - stream.Position();
  const int64_t from = stream.Position();
  ASSERT_EQ(stream.Read(got.data(), 200000), left);
  EXPECT_EQ(got[0], data[static_cast<size_t>(from)]);
  EXPECT_EQ(got[static_cast<size_t>(left) - 1], data.back());
  EXPECT_EQ(stream.Read(got.data(), 1), 0);
  // The skip finds no more data, yet the position still moves to 301000, as with memory and plain
  // files.
  EXPECT_EQ(stream.Seek(1000), static_cast<int64_t>(data.size()) + 1000);
  EXPECT_EQ(stream.Read(got.data(), 1), 0);
}

TEST(FileStream, PipeCannotGoBackPastItsBuffer) {
  PipeByPath pipe(std::vector<uint8_t>(200000, 5));
  TFileStream stream(pipe.Path(), FileMode::OpenReadShareDenyWrite);
  std::vector<uint8_t> got(150000);
  ASSERT_EQ(stream.Read(got.data(), 150000), 150000);
  // Goes back to offset 10000, which the buffer no longer holds. Seek itself accepts this; the
  // error comes with the next Read.
  stream.Seek(-140000);
  try {
    stream.Read(got.data(), 1);
    FAIL() << "a pipe read behind its data succeeded";
  } catch (const platform::EReadError& e) {
    EXPECT_EQ(e.Message(),
              "Erreur de lecture dans le fichier " + pipe.Path() + " : " + std::strerror(ESPIPE));
  }
}

TEST(FileStream, ReadFailureIsRaisedNotTakenForTheEnd) {
  // Address 0 of the process's own memory is never mapped: reading it fails.
  const std::string path = "/proc/self/mem";
  // The test is skipped on systems without this path.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) GTEST_SKIP() << path << " not available";
  TFileStream stream(path, FileMode::OpenReadShareDenyWrite);
  uint8_t byte = 0;
  try {
    // The system call fails here rather than returning 0. A stream that took both for the end of
    // the data would hide real read errors.
    stream.Read(&byte, 1);
    FAIL() << "a failing read delivered data or passed for the end";
  } catch (const platform::EReadError& e) {
    EXPECT_EQ(e.ClassName(), "EReadError");
    EXPECT_EQ(e.Message(),
              "Erreur de lecture dans le fichier " + path + " : " + std::strerror(EIO));
  }
}

TEST(FileStream, OpenAndCreateErrorsNameThePath) {
  testing_support::TempDir dir;
  const std::string missing = dir.File("missing.png");
  try {
    TFileStream stream(missing, FileMode::OpenReadShareDenyWrite);
    FAIL();
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Impossible d'ouvrir le fichier " + missing);
  }
  // A directory is not a file that can be read.
  EXPECT_THROW(TFileStream(dir.path(), FileMode::OpenReadShareDenyWrite), platform::EFOpenError);
  // The parent folders do not exist, and Create does not make them.
  const std::string nowhere = dir.File("no/such/folder/out.png");
  try {
    TFileStream stream(nowhere, FileMode::Create);
    FAIL();
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Impossible de créer le fichier " + nowhere);
  }
}

TEST(FileStream, CreateReplacesAndWritesEverything) {
  testing_support::TempDir dir;
  // Old contents that must vanish: the size of 150002 checked below is just the 2 + 150000 new
  // bytes.
  testing_support::WriteFileBytes(dir.File("out.bin"), std::vector<uint8_t>(1000, 9));
  {
    TFileStream stream(dir.File("out.bin"), FileMode::Create);
    std::vector<uint8_t> big(150000, 3);
    // A small write waits in the buffer, so the large one after it must not reach the file first.
    // The 'a' expected at offset 0 checks that order.
    stream.Write("ab", 2);
    stream.Write(big.data(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(stream.Position(), 150002);
    stream.Close();
  }
  const auto bytes = testing_support::ReadFileBytes(dir.File("out.bin"));
  ASSERT_EQ(bytes.size(), 150002u);
  EXPECT_EQ(bytes[0], 'a');
  EXPECT_EQ(bytes[150001], 3);
}

TEST(FileStream, WriteFailureIsRaisedNotSwallowed) {
  struct stat info {};
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "/dev/full not available";
  TFileStream stream("/dev/full", FileMode::Create);
  std::vector<uint8_t> block(1 << 17, 1);  // larger than the buffer: flushes at once
  try {
    // Close is inside the try as well, so the error may come from either call.
    stream.Write(block.data(), static_cast<int64_t>(block.size()));
    stream.Close();
    FAIL() << "a write to a full device succeeded";
  } catch (const platform::EWriteError& e) {
    EXPECT_NE(e.Message().find("/dev/full"), std::string::npos) << e.Message();
  }
}

TEST(FileStream, SmallWriteFailureSurfacesAtClose) {
  struct stat info {};
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "/dev/full not available";
  TFileStream stream("/dev/full", FileMode::Create);
  // This byte only goes into the buffer, so nothing fails yet. Close has to write it out, and only
  // its return tells the caller that small writes arrived.
  stream.Write("x", 1);
  EXPECT_THROW(stream.Close(), platform::EWriteError);
}

}  // namespace
