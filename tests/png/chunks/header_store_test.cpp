// Which header holds the pixel store, and the guard that refuses a store the
// image data could never fill: only the image's own header is judged, only
// against the bytes up to IEND, and every image saved loads again.
#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"
#include "platform/stream.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/crc.h"
#include "png/image.h"
#include "support/png_builder.h"
#include "support/shared_data.h"

namespace {

using png::TChunkIHDR;
using png::TPNGObject;
using testing_support::Bytes;
using testing_support::Chunk;
using testing_support::Concat;
using testing_support::Deflate;
using testing_support::Ihdr;
using testing_support::Signature;

std::string LoadError(TPNGObject& image, const Bytes& bytes) {
  platform::TMemoryStream stream(bytes);
  try {
    image.LoadFromStream(stream);
  } catch (const platform::Exception& e) {
    return e.ClassName();
  }
  return "";
}

Bytes Saved(TPNGObject& image) {
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return out.Bytes();
}

// The file up to the end of its IEND chunk.
Bytes UpToIend(const Bytes& file) {
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const size_t end = at + 12 + png::LoadBigEndian32(file.data() + at);
    if (std::string(file.begin() + static_cast<long>(at) + 4,
                    file.begin() + static_cast<long>(at) + 8) == "IEND") {
      return Bytes(file.begin(), file.begin() + static_cast<long>(end));
    }
    at = end;
  }
  return file;
}

const TChunkIHDR& HeaderAt(const TPNGObject& image, uint32_t i) {
  return dynamic_cast<const TChunkIHDR&>(*image.ChunkList.ChunkAt(i));
}

TEST(HeaderStore, RegressionFileWithASupersededHugeHeaderLoadsAndItsCopyReloads) {
  REQUIRE_SHARED_DIR("corpus/fuzz_seeds/pngcanvas-regressions");
  const Bytes file = testing_support::ReadFileBytes(
      testing_support::SharedDir() +
      "/corpus/fuzz_seeds/pngcanvas-regressions/superseded-huge-ihdr-copy-does-not-reload.png");
  const Bytes trimmed = UpToIend(file);
  ASSERT_LT(trimmed.size(), file.size()) << "the file carries bytes after IEND";

  TPNGObject image;
  ASSERT_EQ(LoadError(image, file), "");
  const Bytes saved = Saved(image);
  TPNGObject copy;
  ASSERT_EQ(LoadError(copy, saved), "");
  EXPECT_EQ(Saved(copy), saved);
  TPNGObject without_tail;
  ASSERT_EQ(LoadError(without_tail, trimmed), "");
  EXPECT_EQ(Saved(without_tail), saved);
}

// IHDR 2 x 2, then a huge one, then a small one, before the image data: the
// first is the image's, the later ones keep their fields but no store.
TEST(HeaderStore, LaterHeadersHoldNoStoreAndDecideNothing) {
  const Bytes rows = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12};
  const Bytes body =
      Concat({Signature(), Ihdr(2, 2, 8, 2), Ihdr(65535, 65535, 8, 6, 1), Ihdr(3, 1, 8, 0),
              Chunk("IDAT", Deflate(rows)), testing_support::Iend()});
  for (const Bytes& file : {body, Concat({body, Bytes(4096, 0x55)})}) {
    SCOPED_TRACE(file.size());
    TPNGObject image;
    ASSERT_EQ(LoadError(image, file), "");
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.ReadPixel(1, 1), static_cast<platform::TColor>(platform::RGB(10, 11, 12)));
    EXPECT_EQ(image.InterlaceOnSave, 0);  // the last header read still sets it
    for (uint32_t i : {1u, 2u}) {
      EXPECT_EQ(HeaderAt(image, i).PixelRows, nullptr) << i;
      EXPECT_EQ(HeaderAt(image, i).AlphaPlane, nullptr) << i;
    }
    EXPECT_EQ(HeaderAt(image, 1).HeaderFields.Width, 65535u);

    TPNGObject copy;
    copy.Assign(&image);
    EXPECT_EQ(HeaderAt(copy, 1).PixelRows, nullptr);
    EXPECT_EQ(HeaderAt(copy, 1).AlphaPlane, nullptr);
    EXPECT_EQ(copy.ReadPixel(1, 1), image.ReadPixel(1, 1));

    TPNGObject reloaded;
    ASSERT_EQ(LoadError(reloaded, Saved(image)), "");
    EXPECT_EQ(Saved(reloaded), Saved(image));
  }
}

// A 2048 x 2048 RGB store (12 MiB) that 64 bytes of image data can never
// fill is refused at the header, however much follows IEND; bytes before
// IEND do count.
TEST(HeaderStore, OnlyBytesUpToIendCountAgainstAHugeStore) {
  const Bytes image_data = Chunk("IDAT", Deflate(Bytes(64, 0)));
  const Bytes body =
      Concat({Signature(), Ihdr(2048, 2048, 8, 2), image_data, testing_support::Iend()});
  for (size_t tail : {size_t{0}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(tail);
    TPNGObject image;
    EXPECT_EQ(LoadError(image, Concat({body, Bytes(tail, 0)})), "EPngUnexpectedEnd");
    EXPECT_EQ(image.ChunkList.SlotCount(), 1u);  // the header, without a store
    EXPECT_EQ(HeaderAt(image, 0).PixelRows, nullptr);
  }
  // Enough bytes before IEND pass the guard; the data then runs out while decoding.
  const Bytes padded = Concat({Signature(), Ihdr(2048, 2048, 8, 2), image_data,
                               Chunk("zzZz", Bytes(8192, 0)), testing_support::Iend()});
  TPNGObject image;
  EXPECT_EQ(LoadError(image, padded), "EPNGMissingMultipleIDAT");
}

}  // namespace
