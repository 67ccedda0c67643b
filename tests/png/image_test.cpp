// The image object as a value: moved, returned and kept in a vector, its
// chunks follow it; and the const reads.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

#include "png/chunks/ihdr_chunk.h"
#include "tests/png/render/render_fixture.h"

namespace render_testing {
namespace {

using png::TPNGObject;

static_assert(std::is_nothrow_move_constructible_v<TPNGObject>);
static_assert(std::is_nothrow_move_assignable_v<TPNGObject>);
static_assert(!std::is_copy_constructible_v<TPNGObject>);

// Small files of different kinds; seed varies their pixels.
Bytes File(int kind, uint8_t seed) {
  const auto s = seed;
  switch (kind % 4) {
    case 0:  // palette with transparency and gamma
      return Png(
          3, 2, 8, 3,
          Gama(45455) + Plte({RGB(s, 20, 30), RGB(200, s, 10), RGB(5, 6, s)}) + Trns({255, 0}),
          {{0, 1, 2}, {2, 1, 0}});
    case 1:  // RGBA
      return Png(2, 2, 8, 6, {}, {{s, 2, 3, 255, 4, s, 6, 0}, {7, 8, s, 128, 9, 10, 11, 12}});
    case 2:  // 2-bit grey with gamma
      return Png(4, 1, 2, 0, Gama(100000), {{static_cast<uint8_t>(0x1B ^ s)}});
    default:  // 16-bit RGB with a colour key
      return Png(2, 1, 16, 2, Trns({0, s, 0, 2, 0, 3}),
                 {{0, s, 0, 2, 0, 3, 0x80, 1, 0x40, 2, 0x20, s}});
  }
}

// Returned by value: the image is moved out of the function.
TPNGObject LoadByValue(const Bytes& file) {
  TPNGObject image;
  platform::TMemoryStream stream(file);
  image.LoadFromStream(stream);
  TPNGObject moved(std::move(image));
  return moved;
}

Bytes Saved(TPNGObject& image) {
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return out.Bytes();
}

std::vector<COLORREF> Drawn(TPNGObject& image) {
  Target target(image.GetWidth() + 2, image.GetHeight() + 2, RGB(1, 2, 3));
  target.DrawAt(image, 1, 1);
  return target.All();
}

std::vector<platform::TColor> Pixels(const TPNGObject& image) {
  std::vector<platform::TColor> pixels;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) pixels.push_back(image.ReadPixel(x, y));
  }
  return pixels;
}

// image behaves as the same file loaded into an image that never moved.
void ExpectLikeFreshLoad(TPNGObject& image, const Bytes& file) {
  auto fresh = Load(file);
  ASSERT_EQ(image.ChunkList.SlotCount(), fresh->ChunkList.SlotCount());
  for (uint32_t i = 0; i < image.ChunkList.SlotCount(); ++i) {
    const png::TChunk& chunk = image.ChunkList.At(i);
    EXPECT_EQ(&chunk.OwnerImage(), &image) << i;
    EXPECT_EQ(chunk.OwnerHeader(), &image.HeaderChunk()) << i;
  }
  EXPECT_EQ(image.GammaLookup, fresh->GammaLookup);
  EXPECT_EQ(Pixels(image), Pixels(*fresh));
  EXPECT_EQ(Drawn(image), Drawn(*fresh));
  EXPECT_EQ(Saved(image), Saved(*fresh));
}

TEST(ImageMove, ImagesInAGrowingVectorKeepTheirChunksAndWork) {
  std::vector<Bytes> files;
  std::vector<TPNGObject> images;
  int reallocations = 0;
  for (int i = 0; i < 11; ++i) {
    files.push_back(File(i, static_cast<uint8_t>(40 + 17 * i)));
    const TPNGObject* before = images.data();
    images.push_back(LoadByValue(files.back()));
    if (before != nullptr && images.data() != before) ++reallocations;
  }
  ASSERT_GE(reallocations, 2);  // every earlier image was moved at least twice
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectLikeFreshLoad(images[i], files[i]);
  }
  // Each can load another file where it now lives.
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& other = files[(i + 1) % files.size()];
    platform::TMemoryStream stream(other);
    images[i].LoadFromStream(stream);
    ExpectLikeFreshLoad(images[i], other);
  }
}

TEST(ImageMove, TheMovedFromImageIsEmptyAndLoadsAgain) {
  TPNGObject source = LoadByValue(File(2, 9));
  TPNGObject target(std::move(source));
  // The moved-from state is specified, so reading it is the point here.
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  EXPECT_TRUE(source.GetEmpty());
  EXPECT_FALSE(source.HeaderPresent());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(source.GammaLookup[i], i);
  const Bytes file = File(1, 3);
  platform::TMemoryStream stream(file);
  source.LoadFromStream(stream);
  ExpectLikeFreshLoad(source, file);
  ExpectLikeFreshLoad(target, File(2, 9));
}

TEST(ImageMove, AssignmentFreesTheOldContentAndTakesTheNew) {
  const Bytes first = File(0, 1);
  const Bytes second = File(3, 2);
  TPNGObject a = LoadByValue(first);
  TPNGObject b = LoadByValue(second);
  const platform::HPALETTE handle = a.GetPalette();
  ASSERT_NE(handle, nullptr);
  b = std::move(a);
  ExpectLikeFreshLoad(b, first);
  EXPECT_EQ(b.GetPalette(), handle);    // the handle moved with the image
  EXPECT_EQ(a.CachedPalette, nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(a.GetEmpty());

  TPNGObject& same = b;
  b = std::move(same);  // moving onto itself changes nothing
  ExpectLikeFreshLoad(b, first);

  b = TPNGObject();
  EXPECT_TRUE(b.GetEmpty());
}

TEST(ImageMove, SettingsAndCallbackMoveWithTheImage) {
  TPNGObject source;
  source.EncodeFilters = png::kAllFilters;
  source.DeflateLevel = 2;
  source.InterlaceOnSave = 1;
  source.SetIdatSplitSize(100000);
  source.DecodeRowLimit = 1;
  int calls = 0;
  source.OnRowLimitReached = [&calls] { ++calls; };
  source.Settings.HelperThreads = 0;

  TPNGObject target;
  target = std::move(source);
  EXPECT_EQ(target.EncodeFilters, png::kAllFilters);
  EXPECT_EQ(target.DeflateLevel, 2);
  EXPECT_EQ(target.InterlaceOnSave, 1);
  EXPECT_EQ(target.IdatSplitSize(), 100000u);
  EXPECT_EQ(target.Settings.HelperThreads, 0u);
  EXPECT_FALSE(source.OnRowLimitReached);  // NOLINT(bugprone-use-after-move)
  const Bytes file = File(1, 5);
  platform::TMemoryStream stream(file);
  target.LoadFromStream(stream);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(target.ReadPixel(0, 1), 0u);  // the limit moved too: row 1 stays zero
}

TEST(ImageConst, ConstReadsGiveWhatTheOthersGive) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    auto image = Load(File(kind, 77));
    const TPNGObject& view = *image;
    static_assert(std::is_same_v<decltype(view.RowPointer(0)), const uint8_t*>);
    EXPECT_EQ(view.RowPointer(1), image->RowPointer(1));
    EXPECT_EQ(view.GetTransparent(), image->GetTransparent());
    EXPECT_EQ(Pixels(view), Pixels(*image));
    const platform::HPALETTE made = view.GetPalette();  // made on first use, also when const
    EXPECT_EQ(image->GetPalette(), made);
    EXPECT_EQ(made != nullptr, kind == 0 || kind == 2);  // palette and grey images
  }
}

}  // namespace
}  // namespace render_testing
