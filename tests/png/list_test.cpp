// The image's typed chunk list: chunks go in and out as unique_ptr, are
// found by class, and a position out of range raises with the chunk freed.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/stream.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/text_chunk.h"
#include "png/chunks/time_chunk.h"
#include "png/chunks/ztxt_chunk.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace {

using png::TChunk;
using png::TPNGList;
using png::TPNGObject;

// A plain chunk that reports when it is freed.
class Tracked : public TChunk {
 public:
  // The constructor leaves the flag alone, so a test sets it to false first and reads true only
  // after the destructor has run.
  Tracked(TPNGObject& owner, bool& freed) : TChunk(owner), freed_(freed) {}
  ~Tracked() override { freed_ = true; }

 private:
  // Held by reference and written in the destructor, so the flag must outlive the chunk, and with
  // it any list that holds the chunk.
  bool& freed_;
};

// True when the Insert call compiles for an rvalue P. Nothing runs here, and only Insert's
// declaration is judged: a wrong type must be refused by the signature, since an error inside the
// template's body would stop the build instead of giving false.
template <class P>
concept InsertableAsChunk = requires(TPNGList& list, P p) {
  list.Insert(0, std::move(p));
};

static_assert(InsertableAsChunk<std::unique_ptr<png::TChunkIEND>>);
static_assert(InsertableAsChunk<std::unique_ptr<TChunk>>);
static_assert(!InsertableAsChunk<int*>);
static_assert(!InsertableAsChunk<void*>);
static_assert(!InsertableAsChunk<png::TChunkIEND*>);  // a bare pointer says nothing of ownership

// Chunk names in slot order, so one comparison checks the list's content and its order together.
std::vector<std::string> Types(const TPNGObject& image) {
  std::vector<std::string> types;
  for (uint32_t i = 0; i < image.ChunkList.SlotCount(); ++i) {
    types.push_back(image.ChunkList.At(i).ChunkType.Text());
  }
  return types;
}

// TPNGObject can't be copied, so the result leaves by move or is built in place; either way its
// chunks must end up belonging to the caller's object.
TPNGObject Loaded(const testing_support::Bytes& file) {
  TPNGObject image;
  platform::TMemoryStream stream(file);
  image.LoadFromStream(stream);
  return image;
}

TEST(TypedChunkList, InsertAppendRemoveAndExtractKeepOrderAndHandBackOwnership) {
  TPNGObject image;
  TPNGList& list = image.ChunkList;
  // Append and Insert return a reference of the chunk's own class. It refers to the heap object
  // the list now owns, so it stays good while later inserts shift the slots.
  png::TChunkIEND& end = list.Append(std::make_unique<png::TChunkIEND>(image));
  png::TChunkIHDR& header = list.Insert(0, std::make_unique<png::TChunkIHDR>(image));
  png::TChunktEXt& text = list.Insert(1, std::make_unique<png::TChunktEXt>(image));
  // A position equal to SlotCount() is valid for Insert and appends: with three slots held, tIME
  // goes to position 3, behind IEND.
  png::TChunktIME& time = list.Insert(list.SlotCount(), std::make_unique<png::TChunktIME>(image));
  EXPECT_EQ(Types(image), (std::vector<std::string>{"IHDR", "tEXt", "IEND", "tIME"}));
  EXPECT_EQ(list.ChunkAt(0), &header);
  EXPECT_EQ(list.IndexOf(&end), 2);
  EXPECT_EQ(&list.At(3), &time);

  // Remove works by position and hands the chunk back as the base class; Extract below takes a
  // typed pointer and keeps the type.
  std::unique_ptr<TChunk> removed = list.Remove(1);
  EXPECT_EQ(removed.get(), &text);
  EXPECT_EQ(Types(image), (std::vector<std::string>{"IHDR", "IEND", "tIME"}));
  // The chunk is still alive in removed, so the -1 means "not in this list", not "freed".
  EXPECT_EQ(list.IndexOf(removed.get()), -1);

  std::unique_ptr<png::TChunktIME> extracted = list.Extract(&time);
  EXPECT_EQ(extracted.get(), &time);
  // The reference is still valid because extracted owns the object. A pointer the list doesn't
  // hold gives null rather than an exception.
  EXPECT_EQ(list.Extract(&time), nullptr);  // no longer held
  // The class is spelled out because it can't be deduced from nullptr.
  EXPECT_EQ(list.Extract<png::TChunktIME>(nullptr), nullptr);
  EXPECT_EQ(Types(image), (std::vector<std::string>{"IHDR", "IEND"}));

  // What came out can go back in, where the caller wants it.
  list.Insert(1, std::move(removed));
  EXPECT_EQ(Types(image), (std::vector<std::string>{"IHDR", "tEXt", "IEND"}));
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

TEST(TypedChunkList, PositionsOutOfRangeRaiseLeaveTheListAndFreeTheChunk) {
  TPNGObject image;
  image.ChunkList.Append(std::make_unique<png::TChunkIHDR>(image));
  image.ChunkList.Append(std::make_unique<png::TChunkIEND>(image));
  // With two slots, 2 - 3 wraps to 4294967295. Widened to int64_t it stays that large positive
  // number, so it tests the upper bound while the literal -1 tests the lower one.
  const uint32_t wrapped = image.ChunkList.SlotCount() - 3;  // an unsigned "-1"
  // Position 2 is left out because Insert accepts it as an append; 3 is the first position above
  // the range that all four calls refuse.
  for (const int64_t bad : {int64_t{-1}, int64_t{3}, int64_t{wrapped}, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(bad);
    bool freed = false;
    EXPECT_THROW(image.ChunkList.Insert(bad, std::make_unique<Tracked>(image, freed)),
                 std::out_of_range);
    EXPECT_TRUE(freed);
    EXPECT_THROW(image.ChunkList.Remove(bad), std::out_of_range);
    EXPECT_THROW(image.ChunkList.At(bad), std::out_of_range);
    // ChunkAt reports a bad position with null, where At raises.
    EXPECT_EQ(image.ChunkList.ChunkAt(bad), nullptr);
    EXPECT_EQ(Types(image), (std::vector<std::string>{"IHDR", "IEND"}));
  }
  // Remove's last valid position is one less than Insert's.
  EXPECT_THROW(image.ChunkList.Remove(2), std::out_of_range);
  EXPECT_NO_THROW(image.ChunkList.Remove(1));
}

TEST(TypedChunkList, TheGuidesInsertBeforeIendOnAnEmptyImageRaisesAndFreesTheChunk) {
  TPNGObject image;
  bool freed = false;
  auto text = std::make_unique<Tracked>(image, freed);
  // On an empty list SlotCount() - 1 is unsigned 0 - 1, so Insert receives 4294967295 and not -1.
  EXPECT_THROW(image.ChunkList.Insert(image.ChunkList.SlotCount() - 1, std::move(text)),
               std::out_of_range);
  EXPECT_TRUE(freed);
  EXPECT_TRUE(image.ChunkList.Empty());
}

TEST(TypedChunkList, RefusesNoChunkAndAChunkOfAnotherImage) {
  TPNGObject image;
  TPNGObject other;
  EXPECT_THROW(image.ChunkList.Append(std::unique_ptr<TChunk>()), std::invalid_argument);
  bool freed = false;
  // The chunk is built for other but offered to image, so the owner it was constructed with
  // decides the refusal.
  EXPECT_THROW(image.ChunkList.Append(std::make_unique<Tracked>(other, freed)),
               std::invalid_argument);
  EXPECT_TRUE(freed);
  EXPECT_TRUE(image.ChunkList.Empty());
}

TEST(TypedChunkList, TheListFreesWhatItHolds) {
  // Both flags are declared outside the inner block because the image's destructor still writes to
  // kept_freed as the block ends.
  bool removed_freed = false;
  bool kept_freed = false;
  {
    TPNGObject image;
    image.ChunkList.Append(std::make_unique<Tracked>(image, kept_freed));
    image.ChunkList.Append(std::make_unique<Tracked>(image, removed_freed));
    image.ChunkList.Remove(1);  // the returned pointer is dropped here
    EXPECT_TRUE(removed_freed);
    EXPECT_FALSE(kept_freed);
  }
  EXPECT_TRUE(kept_freed);
}

TEST(TypedChunkList, FindAndFindAllGoByClassIncludingDerivedClasses) {
  using testing_support::Chunk;
  // The image is a single 8-bit grey pixel, so its data is one filter byte and one sample.
  const testing_support::Bytes file = testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(1, 1, 8, 0),
       Chunk("tEXt", {'A', 0, 'x'}), Chunk("zTXt", {'B', 0, 0, 0x78, 0x9c, 0x03, 0, 0, 0, 0, 1}),
       Chunk("tEXt", {'C', 0, 'y'}), Chunk("IDAT", testing_support::Deflate({0, 0x80})),
       testing_support::Iend()});
  const TPNGObject image = Loaded(file);
  const TPNGList& list = image.ChunkList;
  ASSERT_EQ(Types(image),
            (std::vector<std::string>{"IHDR", "tEXt", "zTXt", "tEXt", "IDAT", "IEND"}));

  // zTXt derives from tEXt, so a search for tEXt finds both.
  const std::vector<png::TChunktEXt*> texts = list.FindAll<png::TChunktEXt>();
  // An ASSERT, since the lines below index into texts.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->Keyword, "A");
  EXPECT_EQ(texts[1]->Keyword, "B");
  EXPECT_EQ(texts[2]->Keyword, "C");
  // Find returns the first match in list order, here the tEXt with keyword A; the search for zTXt
  // skips it and gives the second entry.
  EXPECT_EQ(list.Find<png::TChunktEXt>(), texts[0]);
  EXPECT_EQ(list.Find<png::TChunkzTXt>(), texts[1]);
  EXPECT_EQ(list.FirstOfClass<png::TChunkIEND>(), &list.At(5));
  EXPECT_EQ(list.Find<png::TChunktIME>(), nullptr);
  EXPECT_TRUE(list.FindAll<png::TChunktIME>().empty());
  // Every chunk derives from TChunk, so searching for the base class returns all six slots.
  EXPECT_EQ(list.FindAll<TChunk>().size(), 6u);
}

TEST(TypedChunkList, RemovingAChunkChangesWhatIsSaved) {
  const testing_support::Bytes file =
      testing_support::Concat({testing_support::Signature(), testing_support::Ihdr(1, 1, 8, 0),
                               testing_support::Chunk("tIME", {0x07, 0xE8, 1, 2, 3, 4, 5}),
                               testing_support::Chunk("IDAT", testing_support::Deflate({0, 0x80})),
                               testing_support::Iend()});
  TPNGObject image = Loaded(file);
  // Without an argument Extract searches by class. time is declared after image and so is
  // destroyed before the image it was made for.
  std::unique_ptr<png::TChunktIME> time = image.ChunkList.Extract<png::TChunktIME>();
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->ChunkType.Text(), "tIME");
  EXPECT_EQ(image.ChunkList.Extract<png::TChunktIME>(), nullptr);  // there was one
  platform::TMemoryStream saved;
  image.SaveToStream(saved);
  // Loading the saved bytes into a new image shows that tIME was not written, although the
  // extracted chunk is still alive.
  const TPNGObject again = Loaded(saved.Bytes());
  EXPECT_EQ(Types(again), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

}  // namespace
