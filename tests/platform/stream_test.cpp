// Memory and file streams: reads, skips past the end, open and write errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
  EXPECT_EQ(stream.Seek(10), 12);  // past the end is allowed
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  stream.Rewind();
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
  EXPECT_EQ(stream.Seek(70000), 70004);
  EXPECT_EQ(stream.Read(got.data(), 100), 100);
  EXPECT_EQ(got[0], data[70004]);
  EXPECT_EQ(got[99], data[70103]);
  std::vector<uint8_t> rest(200000);
  EXPECT_EQ(stream.Read(rest.data(), 200000), 200000 - 70104);
  EXPECT_EQ(rest[0], data[70104]);
  EXPECT_EQ(stream.Read(rest.data(), 1), 0);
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
  testing_support::WriteFileBytes(dir.File("out.bin"), std::vector<uint8_t>(1000, 9));
  {
    TFileStream stream(dir.File("out.bin"), FileMode::Create);
    std::vector<uint8_t> big(150000, 3);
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
  stream.Write("x", 1);
  EXPECT_THROW(stream.Close(), platform::EWriteError);
}

}  // namespace
