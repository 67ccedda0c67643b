// tEXt, zTXt and tIME: payload splitting, compressed text that must fail
// quietly, and the seven time bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "png/chunks/text_chunk.h"
#include "png/chunks/time_chunk.h"
#include "png/chunks/ztxt_chunk.h"
#include "png/errors.h"
#include "support/reference_canvas.h"
#include "tests/png/chunks/chunk_fixture.h"

namespace {

using chunk_testing::Bytes;
using chunk_testing::Feed;
using chunk_testing::ImageWithHeader;
using chunk_testing::PayloadOf;
using chunk_testing::Written;
using png::TChunktEXt;
using png::TChunktIME;
using png::TChunkzTXt;
using testing_support::Chunk;
using testing_support::Concat;

// Copies the whole string, embedded zero bytes included. A test value with a zero inside must
// therefore be built with an explicit length, since std::string made from a bare literal stops at
// the first zero.
Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// zTXt payload: keyword, 0, method, then the given stream.
Bytes ZtxtPayload(const std::string& keyword, uint8_t method, const Bytes& stream) {
  // For keyword "key", method 1 and an empty stream this gives five bytes: the three letters, the
  // separator 0 and the method 1.
  return Concat({B(keyword), {0, method}, stream});
}

TEST(TextChunkTest, PayloadSplitsAtTheFirstZero) {
  struct Case {
    const char* name;
    Bytes payload;
    std::string keyword;
    std::string text;
  };
  // The lengths count the zero bytes: "Title\0Hi" is 5 + 1 + 2 = 8. Only the first zero splits, so
  // "a\0b\0c" gives keyword "a" and a three-byte text that still holds a zero.
  const std::vector<Case> cases = {
      {"keyword and text", B(std::string("Title\0Hi", 8)), "Title", "Hi"},
      {"no zero byte", B("Author"), "Author", ""},
      {"starts with zero", B(std::string("\0abc", 4)), "", "abc"},
      {"later zeros belong to the text", B(std::string("a\0b\0c", 5)), "a", std::string("b\0c", 3)},
      {"ends at the separator", B(std::string("key\0", 4)), "key", ""},
      {"two bytes are the keyword", B("ab"), "ab", ""},
      {"one byte is the keyword", B("a"), "a", ""},
      {"a lone separator", B(std::string("\0", 1)), "", ""},
      {"two bytes with a separator", B(std::string("\0b", 2)), "", "b"},
      {"empty empties both", {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageWithHeader fixture(2);
    auto& text = fixture.Add<TChunktEXt>();
    // Both fields start filled so that a read which merely skips a missing part is caught. The
    // empty payload has to clear them, and "Author" has to clear the text.
    text.Keyword = "old key";
    text.TextString = "old text";
    ASSERT_TRUE(Feed(text, "tEXt", c.payload));
    EXPECT_EQ(text.Keyword, c.keyword);
    EXPECT_EQ(text.TextString, c.text);
  }
}

// Letters for payload byte i, never 0.
std::string Letters(size_t count) {
  std::string letters;
  // The alphabet repeats every 26 bytes, so byte 26 is 'a' again. With no zero among the letters,
  // the single zero a caller puts in is the only separator.
  for (size_t i = 0; i < count; ++i) letters += static_cast<char>('a' + i % 26);
  return letters;
}

// The payloads of the tEXt chunks of a saved file, in order.
std::vector<Bytes> TextPayloads(const Bytes& file) {
  std::vector<Bytes> payloads;
  for (const auto& chunk : testing_support::WalkChunks(file)) {
    if (chunk.type == "tEXt") payloads.push_back(chunk.data);
  }
  return payloads;
}

const TChunktEXt* FirstText(const png::TPNGObject& image) {
  // The cast gives null for a chunk of another class, so the loop passes over the header and image
  // data. The pointer returned belongs to the image and is good only while the image keeps that
  // chunk.
  for (uint32_t i = 0; i < image.ChunkList.SlotCount(); ++i) {
    if (const auto* t = dynamic_cast<const TChunktEXt*>(image.ChunkList.ChunkAt(i))) return t;
  }
  return nullptr;
}

// Goes through the image's own save, so the bytes are a complete file that can be loaded again or
// walked chunk by chunk.
Bytes Saved(png::TPNGObject& image) {
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return out.Bytes();
}

TEST(TextChunkTest, LoadAndSaveKeepKeywordAndTextAtEveryLength) {
  // Payloads of 0 to 80 bytes: all keyword, or split by one 0 byte at each
  // place. A load, a save and a second load give the same fields; the file
  // saved keeps a payload that had a separator byte for byte, and gives one
  // without a separator a separator after it.
  struct Case {
    Bytes payload;
    std::string keyword;
    std::string text;
  };
  std::vector<Case> cases;
  // Each length n adds one unsplit payload and n split ones, which makes 3321 cases over lengths 0
  // to 80.
  for (size_t length = 0; length <= 80; ++length) {
    const std::string letters = Letters(length);
    cases.push_back({B(letters), letters, ""});
    for (size_t at = 0; at < length; ++at) {
      std::string split = letters;
      split[at] = '\0';
      // For letters "abc" and at = 1 the payload is "a\0c", with keyword "a" and text "c". When
      // the zero is the last byte, substr starts exactly at the end of the string, which is
      // allowed and gives an empty text.
      cases.push_back({B(split), split.substr(0, at), split.substr(at + 1)});
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.payload.size() << " bytes, keyword of " << c.keyword.size());
    png::TPNGObject first;
    chunk_testing::Load(first, chunk_testing::TinyPng(2, Chunk("tEXt", c.payload)));
    const TChunktEXt* loaded = FirstText(first);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Keyword, c.keyword);
    EXPECT_EQ(loaded->TextString, c.text);

    const Bytes saved = Saved(first);
    // The expected payload is built from the fields, not from the input. An input "abc" without a
    // separator is thus expected as "abc\0", and an empty input as a single zero byte.
    const Bytes written = Concat({B(c.keyword), {0}, B(c.text)});
    EXPECT_EQ(TextPayloads(saved), std::vector<Bytes>{written});

    png::TPNGObject second;
    chunk_testing::Load(second, saved);
    const TChunktEXt* reloaded = FirstText(second);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->Keyword, c.keyword);
    EXPECT_EQ(reloaded->TextString, c.text);
    // The first save may add a separator, but the second must change nothing more: the saved form
    // reads back to the same fields and is written the same way again.
    EXPECT_EQ(TextPayloads(Saved(second)), std::vector<Bytes>{written});
  }
}

TEST(TextChunkTest, WritesTheFieldsBack) {
  ImageWithHeader fixture(2);
  auto& text = fixture.Add<TChunktEXt>();
  const Bytes payload = B(std::string("Title\0Hi", 8));
  ASSERT_TRUE(Feed(text, "tEXt", payload));
  EXPECT_EQ(Written(text), std::make_pair(true, Chunk("tEXt", payload)));

  // Changing the fields after a read must show in the next write, so the payload has to be rebuilt
  // from them instead of being repeated as read. The zero inside the text is written as it is, and
  // a reader would still split after "K", at the first zero.
  text.Keyword = "K";
  text.TextString = std::string("a\0b", 3);
  EXPECT_EQ(Written(text).second, Chunk("tEXt", B(std::string("K\0a\0b", 5))));
}

TEST(TextChunkTest, CopyTakesBothFields) {
  ImageWithHeader fixture(2);
  // The source is deliberately a zTXt chunk: a tEXt chunk accepts its fields although the two are
  // stored differently in a file.
  auto& source = fixture.Add<TChunkzTXt>();
  source.Keyword = "Comment";
  source.TextString = "made here";
  auto& copy = fixture.Add<TChunktEXt>();
  copy.CopyFrom(source);
  EXPECT_EQ(copy.Keyword, "Comment");
  EXPECT_EQ(copy.TextString, "made here");
  // Caught by hand because the message is checked too, which EXPECT_THROW alone would not do.
  // ADD_FAILURE records the missing exception without ending the test.
  try {
    copy.CopyFrom(fixture.Add<TChunktIME>());
    ADD_FAILURE() << "copy from another class succeeded";
  } catch (const png::EPngError& e) {
    EXPECT_EQ(e.Message(), png::msg::kIncompatibleChunks);
  }
}

TEST(CompressedTextChunkTest, WriteThenReadRestoresTheFields) {
  std::string long_text;
  // Builds 2590 bytes of repetitive text, set against a single character as the shortest text that
  // is written unchanged. Empty text has its own test because writing alters it.
  for (int i = 0; i < 300; ++i) long_text += "line " + std::to_string(i) + "\n";
  for (const std::string& original : {long_text, std::string("x")}) {
    ImageWithHeader fixture(2);
    auto& written = fixture.Add<TChunkzTXt>();
    written.Keyword = "Comment";
    written.TextString = original;
    const auto [ok, bytes] = Written(written);
    ASSERT_TRUE(ok);
    // Must follow the write: only the fields were set above, and it is WriteTo that builds the
    // compressed payload from them.
    const Bytes payload = PayloadOf(written);
    // "Comment" takes indexes 0 to 6, so the separator is at 7, the method at 8 and the stream
    // starts at 9. More than nine bytes means that some stream is present, and it also keeps the
    // two index checks below within bounds.
    ASSERT_GT(payload.size(), 9u);
    EXPECT_EQ(payload[7], 0);  // separator
    EXPECT_EQ(payload[8], 0);  // method: deflate
    EXPECT_EQ(bytes, Chunk("zTXt", payload));

    auto& read = fixture.Add<TChunkzTXt>();
    ASSERT_TRUE(Feed(read, "zTXt", payload));
    EXPECT_EQ(read.Keyword, "Comment");
    EXPECT_EQ(read.TextString, original);
  }
}

TEST(CompressedTextChunkTest, EmptyTextIsWrittenAsOneSpace) {
  ImageWithHeader fixture(2);
  auto& written = fixture.Add<TChunkzTXt>();
  written.Keyword = "k";
  ASSERT_TRUE(Written(written).first);
  // The write changes the chunk itself and not just its output: the field holds the space
  // afterwards.
  EXPECT_EQ(written.TextString, " ");
  auto& read = fixture.Add<TChunkzTXt>();
  ASSERT_TRUE(Feed(read, "zTXt", PayloadOf(written)));
  EXPECT_EQ(read.TextString, " ");
}

// A zlib stream that needs a preset dictionary.
Bytes DictionaryStream() {
  // Zeroed so that zlib sees null allocator pointers and uses its own, which deflateInit requires
  // to be settled beforehand. The checks in this function are EXPECT because ASSERT can only be
  // used where the function returns void.
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 6), Z_OK);
  const Bytes dictionary = B("dictionary");
  // Has to come after deflateInit and before the first deflate call. It makes the stream header
  // announce a dictionary, so an inflater without one stops before giving out any text.
  deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
  Bytes text = B("dictionary words"), out(256);
  z.next_in = text.data();
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // The 16 input bytes fit easily into the 256-byte buffer, so one call with Z_FINISH completes
  // the stream and total_out is its full length.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(CompressedTextChunkTest, UnreadableTextStaysEmptyWithoutRaising) {
  // A valid stream, so the "method 1" case can fail only through its method byte. The truncated
  // case cuts six bytes, the four-byte checksum and the last two of the compressed data, and no
  // partly inflated text may remain.
  const Bytes good = testing_support::Deflate(B("some text that is long enough"));
  struct Case {
    const char* name;
    Bytes payload;
    std::string keyword;
  };
  const std::vector<Case> cases = {
      {"method 1", ZtxtPayload("key", 1, good), "key"},
      {"not a zlib stream", ZtxtPayload("key", 0, B("plain words")), "key"},
      {"truncated stream", ZtxtPayload("key", 0, Bytes(good.begin(), good.end() - 6)), "key"},
      {"needs a dictionary", ZtxtPayload("key", 0, DictionaryStream()), "key"},
      {"no stream bytes", ZtxtPayload("key", 0, {}), "key"},
      {"no method byte", B(std::string("keys\0", 5)), "keys"},
      {"no zero byte", B("keyword only"), "keyword only"},
      {"two bytes, no zero byte", B("ab"), "ab"},
      {"one byte", B("a"), "a"},
      {"empty", {}, ""},
      {"ends at the separator, two bytes", B(std::string("a\0", 2)), "a"},
      // Short payloads hold no stream; the method byte is never taken as text.
      {"method byte alone", B(std::string("a\0\0", 3)), "a"},
      {"separator and one byte", B(std::string("\0x", 2)), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageWithHeader fixture(2);
    auto& text = fixture.Add<TChunkzTXt>();
    // Old text must be cleared on each failing path, while the read still returns true and keeps
    // the keyword, so one bad text does not stop a load.
    text.TextString = "stale";
    ASSERT_TRUE(Feed(text, "zTXt", c.payload));
    EXPECT_EQ(text.Keyword, c.keyword);
    EXPECT_EQ(text.TextString, "");
  }
}

TEST(CompressedTextChunkTest, KeywordWithoutASeparatorSurvivesASave) {
  for (size_t length = 0; length <= 80; ++length) {
    SCOPED_TRACE(length);
    const std::string keyword = Letters(length);
    ImageWithHeader fixture(2);
    auto& read = fixture.Add<TChunkzTXt>();
    ASSERT_TRUE(Feed(read, "zTXt", B(keyword)));
    EXPECT_EQ(read.Keyword, keyword);
    // Writing adds the separator, the method byte and a compressed space, which is why the payload
    // fed back below differs from the bare keyword first read.
    ASSERT_TRUE(Written(read).first);
    auto& reread = fixture.Add<TChunkzTXt>();
    ASSERT_TRUE(Feed(reread, "zTXt", PayloadOf(read)));
    EXPECT_EQ(reread.Keyword, keyword);
    EXPECT_EQ(reread.TextString, " ");  // an empty text is written as one space
  }
}

TEST(CompressedTextChunkTest, TextPastTheLimitIsTreatedAsCorrupt) {
  for (size_t size : {png::kMaxInflatedTextSize, png::kMaxInflatedTextSize + 1}) {
    SCOPED_TRACE(size);
    ImageWithHeader fixture(2);
    auto& text = fixture.Add<TChunkzTXt>();
    ASSERT_TRUE(
        Feed(text, "zTXt", ZtxtPayload("big", 0, testing_support::Deflate(Bytes(size, 'a'), 9))));
    EXPECT_EQ(text.Keyword, "big");
    // The limit is inclusive: a text of exactly that size is kept whole, and one byte more drops
    // the text entirely instead of cutting it short.
    EXPECT_EQ(text.TextString.size(), size == png::kMaxInflatedTextSize ? size : 0u);
  }
}

// The limits are the image's settings: lower ones drop what the defaults keep.
TEST(CompressedTextChunkTest, LimitsComeFromTheImagesSettings) {
  const Bytes packed = testing_support::Deflate(Bytes(1000, 'a'), 9);
  struct Case {
    size_t per_text, per_image;
    std::vector<size_t> kept;  // text sizes of three chunks in a row
  };
  // Each text inflates to 1000 bytes. A limit of 999 per text drops all three. With 2500 per image
  // the first two use 2000, and the 500 left cannot hold the third.
  const Case cases[] = {
      {png::kMaxInflatedTextSize, png::kMaxInflatedTextPerImage, {1000, 1000, 1000}},
      {999, png::kMaxInflatedTextPerImage, {0, 0, 0}},
      {1000, 2500, {1000, 1000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.per_text << " per text, " << c.per_image << " per image");
    ImageWithHeader fixture(2);
    // Set before any chunk is fed, because the limits are applied while a chunk is being read.
    fixture.image.Settings.MaxTextBytes = c.per_text;
    fixture.image.Settings.MaxTextBytesPerImage = c.per_image;
    std::vector<size_t> sizes;
    for (int i = 0; i < 3; ++i) {
      auto& text = fixture.Add<TChunkzTXt>();
      ASSERT_TRUE(Feed(text, "zTXt", ZtxtPayload("t", 0, packed)));
      sizes.push_back(text.TextString.size());
    }
    EXPECT_EQ(sizes, c.kept);
  }
}

TEST(CompressedTextChunkTest, AllTextsOfAnImageShareOneBudget) {
  // Four texts of the per-chunk limit fill the image's budget; the fifth is dropped.
  const Bytes packed = testing_support::Deflate(Bytes(png::kMaxInflatedTextSize, 'a'), 9);
  ImageWithHeader fixture(2);
  std::vector<size_t> sizes;
  // The <= gives one round more than the number of full-size texts that fit, so the last text is
  // the one that finds the budget used up.
  for (size_t i = 0; i * png::kMaxInflatedTextSize <= png::kMaxInflatedTextPerImage; ++i) {
    auto& text = fixture.Add<TChunkzTXt>();
    ASSERT_TRUE(Feed(text, "zTXt", ZtxtPayload("big", 0, packed)));
    sizes.push_back(text.TextString.size());
  }
  const size_t kept = png::kMaxInflatedTextPerImage / png::kMaxInflatedTextSize;
  ASSERT_EQ(sizes.size(), kept + 1);
  for (size_t i = 0; i < kept; ++i) EXPECT_EQ(sizes[i], png::kMaxInflatedTextSize) << i;
  EXPECT_EQ(sizes.back(), 0u);
  // Emptying the list gives a new load the whole budget again.
  fixture.image.RemoveAllChunks();
  EXPECT_EQ(fixture.image.InflatedTextBytes, 0u);
}

TEST(CompressedTextChunkTest, TextsDroppedForLengthAreChargedToTheBudget) {
  // Each over-long text inflates one cap (and a byte) before it is dropped;
  // that work counts, so a file of many of them cannot inflate without end.
  const Bytes over_long =
      ZtxtPayload("big", 0, testing_support::Deflate(Bytes(png::kMaxInflatedTextSize + 1, 'a'), 9));
  const Bytes small = ZtxtPayload("note", 0, testing_support::Deflate(B("kept")));
  const size_t caps_in_budget = png::kMaxInflatedTextPerImage / png::kMaxInflatedTextSize;
  struct Case {
    size_t over_long_count;
    bool small_kept;
  };
  // One over-long text leaves room for the four bytes of "kept". A budget's worth of them leaves
  // none, and three times as many shows that the charge stops growing once the budget is spent.
  for (const Case c :
       {Case{1, true}, Case{caps_in_budget, false}, Case{3 * caps_in_budget, false}}) {
    SCOPED_TRACE(c.over_long_count);
    Bytes chunks;
    for (size_t i = 0; i < c.over_long_count; ++i)
      chunks = Concat({chunks, Chunk("zTXt", over_long)});
    chunks = Concat({chunks, Chunk("zTXt", small)});
    png::TPNGObject image;
    chunk_testing::Load(image, chunk_testing::TinyPng(2, chunks));

    std::vector<const TChunkzTXt*> texts;
    for (uint32_t i = 0; i < image.ChunkList.SlotCount(); ++i) {
      if (const auto* t = dynamic_cast<const TChunkzTXt*>(image.ChunkList.ChunkAt(i))) {
        texts.push_back(t);
      }
    }
    // A dropped text still leaves its chunk in the list, with the keyword read and the text empty.
    ASSERT_EQ(texts.size(), c.over_long_count + 1);
    for (size_t i = 0; i + 1 < texts.size(); ++i) EXPECT_EQ(texts[i]->TextString, "") << i;
    EXPECT_EQ(texts.back()->TextString, c.small_kept ? "kept" : "");
    const size_t charged = image.InflatedTextBytes;
    if (c.small_kept) {
      // Each dropped text costs the cap plus the one byte that proved it too long, and the final 4
      // is the length of "kept".
      EXPECT_EQ(charged, c.over_long_count * (png::kMaxInflatedTextSize + 1) + 4);
    } else {
      // The charge may pass the budget by a single byte, the one that shows the limit was crossed,
      // however many chunks follow.
      EXPECT_GE(charged, png::kMaxInflatedTextPerImage);
      EXPECT_LE(charged, png::kMaxInflatedTextPerImage + 1);
    }
  }
}

TEST(CompressedTextChunkTest, LoadedFileKeepsTextChunksInOrder) {
  png::TPNGObject image;
  chunk_testing::Load(
      image,
      chunk_testing::TinyPng(
          2, Concat({Chunk("tEXt", B(std::string("Title\0Tiny", 10))),
                     Chunk("zTXt", ZtxtPayload("Note", 0, testing_support::Deflate(B("zipped")))),
                     Chunk("tIME", {0x07, 0xD4, 0x0C, 0x1F, 0x17, 0x3B, 0x3C})})));
  // The header is in slot 0, the three extra chunks in 1 to 3 and the image data after them.
  // Checking the count first keeps the lookups below within the list.
  ASSERT_GE(image.ChunkList.SlotCount(), 5u);
  auto* text = dynamic_cast<TChunktEXt*>(image.ChunkList.ChunkAt(1));
  auto* ztxt = dynamic_cast<TChunkzTXt*>(image.ChunkList.ChunkAt(2));
  auto* time = dynamic_cast<TChunktIME*>(image.ChunkList.ChunkAt(3));
  ASSERT_TRUE(text && ztxt && time);
  EXPECT_EQ(text->TextString, "Tiny");
  EXPECT_EQ(ztxt->Keyword, "Note");
  EXPECT_EQ(ztxt->TextString, "zipped");
  EXPECT_EQ(time->Year, 2004);
}

TEST(TimeChunkTest, SevenBytesReadAndWriteBack) {
  ImageWithHeader fixture(2);
  auto& time = fixture.Add<TChunktIME>();
  // The year is two bytes, high byte first: 0x07D4 = 7 x 256 + 212 = 2004. The other five fields
  // take one byte each, in order from month to second.
  const Bytes payload = {0x07, 0xD4, 0x0C, 0x1F, 0x17, 0x3B, 0x3C};
  ASSERT_TRUE(Feed(time, "tIME", payload));
  EXPECT_EQ(time.Year, 2004);
  EXPECT_EQ(time.Month, 12);
  EXPECT_EQ(time.Day, 31);
  EXPECT_EQ(time.Hour, 23);
  EXPECT_EQ(time.Minute, 59);
  EXPECT_EQ(time.Second, 60);  // ranges are not enforced
  EXPECT_EQ(Written(time), std::make_pair(true, Chunk("tIME", payload)));

  auto& copy = fixture.Add<TChunktIME>();
  copy.CopyFrom(time);
  EXPECT_EQ(Written(copy).second, Chunk("tIME", payload));
  EXPECT_THROW(copy.CopyFrom(fixture.Add<TChunktEXt>()), png::EPngError);
}

TEST(TimeChunkTest, OtherLengthsLeaveTheFields) {
  for (size_t size : {0u, 6u, 8u}) {
    SCOPED_TRACE(size);
    ImageWithHeader fixture(2);
    auto& time = fixture.Add<TChunktIME>();
    // The filler is non-zero so that a partial parse would show, for instance as year 0x3333. The
    // write below must give seven zero bytes made from the untouched fields, not the payload that
    // was refused.
    ASSERT_TRUE(Feed(time, "tIME", Bytes(size, 0x33)));
    EXPECT_EQ(time.Year, 0);
    EXPECT_EQ(time.Second, 0);
    EXPECT_EQ(Written(time).second, Chunk("tIME", Bytes(7, 0)));
  }
  ImageWithHeader fixture(2);
  auto& time = fixture.Add<TChunktIME>();
  // Fields at their initial zero cannot tell "left alone" from "reset to zero", so this part
  // repeats the eight-byte payload with values already set.
  time.Year = 0x1234;
  time.Month = 5;
  ASSERT_TRUE(Feed(time, "tIME", Bytes(8, 0x33)));
  EXPECT_EQ(time.Year, 0x1234);
  EXPECT_EQ(time.Month, 5);
}

}  // namespace
