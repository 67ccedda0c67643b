// PLTE and tRNS: size limits, the colour table through the gamma tables,
// transparency kinds, and the key colour in both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png/chunks/gama_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/errors.h"
#include "tests/png/chunks/chunk_fixture.h"

namespace {

using chunk_testing::Bytes;
using chunk_testing::Feed;
using chunk_testing::ImageWithHeader;
using chunk_testing::PayloadOf;
using chunk_testing::Written;
using png::TChunkPLTE;
using png::TChunktRNS;
using testing_support::Chunk;

// Each test builds an ImageWithHeader for one colour type, adds chunk objects to it, feeds them
// raw payload bytes, then checks the decoded fields or the bytes that a write gives back. Palette
// colours live in the header's bmiColors table and not in the palette chunk, which holds the
// count, so tests can set or inspect colours through the fixture. On a palette image the
// transparency chunk turns its clear entry into a colour through that same table, so PLTE is fed
// first wherever a key colour is looked up. The last test sends a whole file through the loader
// instead of feeding chunks singly.
constexpr uint8_t kGrey = 0;
constexpr uint8_t kRgb = 2;
constexpr uint8_t kPalette = 3;

// Builds a palette payload whose entries all differ: entry 0 is (3, 10, 17) and entry 1 is (24,
// 31, 38). The red values step by 21, which is odd, so none repeats within 256 entries and a
// misplaced entry shows up.
Bytes Triples(int entries) {
  Bytes bytes(static_cast<size_t>(entries) * 3);
  // The cast wraps modulo 256: byte 36 is 255 and byte 37 is 262 - 256 = 6.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// E is named by the caller and F is deduced. Only E or a class derived from it is caught; another
// exception leaves the helper and fails the test there.
template <class E, class F>
void ExpectRaises(F&& action, const char* message) {
  try {
    action();
    // This failure is not fatal, so the checks after the call still run.
    ADD_FAILURE() << "nothing raised";
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(PaletteChunkTest, SizeLimits) {
  struct Case {
    size_t size;
    bool accepted;
  };
  // A size must be a multiple of 3 and at most 256 * 3 = 768. 771 divides by 3 but would make 257
  // entries.
  const std::vector<Case> cases = {{0, true},    {3, true},    {768, true}, {2, false},
                                   {769, false}, {771, false}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    ImageWithHeader fixture(kPalette);
    // Gives entry 0 a known red of 1, which a payload of 0xEE bytes would overwrite.
    fixture.SetColor(0, 1, 2, 3);
    auto& palette = fixture.Add<TChunkPLTE>();
    // No accepted size gives 9 entries (they give 0, 1 and 256), so a count of 9 afterwards means
    // the read left it alone.
    palette.EntryCount = 9;
    Bytes payload(c.size, 0xEE);
    if (c.accepted) {
      EXPECT_TRUE(Feed(palette, "PLTE", payload));
      EXPECT_EQ(palette.EntryCount, static_cast<int32_t>(c.size / 3));
    } else {
      ExpectRaises<png::EPNGInvalidPalette>([&] { Feed(palette, "PLTE", payload); },
                                            png::msg::kInvalidPalette);
      // A refused palette changes neither the count nor the colours.
      EXPECT_EQ(palette.EntryCount, 9);
      EXPECT_EQ(fixture.header->BitmapDescription.bmiColors[0].rgbRed, 1);
    }
  }
}

TEST(PaletteChunkTest, ReadFillsColourTableAndWritesTheSameTriples) {
  ImageWithHeader fixture(kPalette);
  // Entry 3 is the first one after the three entries fed below, so it shows whether the read stops
  // at the payload's end.
  fixture.SetColor(3, 0x77, 0x77, 0x77);
  auto& palette = fixture.Add<TChunkPLTE>();
  ASSERT_TRUE(Feed(palette, "PLTE", {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80, 1, 2, 3}));
  ASSERT_EQ(palette.EntryCount, 3);
  const auto& first = fixture.header->BitmapDescription.bmiColors[0];
  EXPECT_EQ(first.rgbRed, 0x12);
  EXPECT_EQ(first.rgbGreen, 0x34);
  EXPECT_EQ(first.rgbBlue, 0x56);
  EXPECT_EQ(first.rgbReserved, 0);
  // PaletteEntry packs red into the high byte, then green, then blue.
  EXPECT_EQ(palette.PaletteEntry(0), 0x123456u);
  EXPECT_EQ(palette.PaletteEntry(1), 0xFF0080u);
  EXPECT_EQ(fixture.header->BitmapDescription.bmiColors[3].rgbRed, 0x77);  // past the palette

  // A second image takes the largest palette, 256 entries. Without a gAMA chunk the bytes must
  // come back exactly.
  ImageWithHeader full(kPalette);
  auto& all = full.Add<TChunkPLTE>();
  const Bytes triples = Triples(256);
  ASSERT_TRUE(Feed(all, "PLTE", triples));
  EXPECT_EQ(Written(all).second, Chunk("PLTE", triples));
}

TEST(PaletteChunkTest, GammaAppliesOnReadAndItsInverseOnWrite) {
  ImageWithHeader fixture(kPalette);
  // PNG stores gamma times 100000, so this is gamma 1.0. It is fed before PLTE because the
  // correction is applied while the palette is read.
  ASSERT_TRUE(Feed(fixture.Add<png::TChunkgAMA>(), "gAMA", {0, 1, 0x86, 0xA0}));  // 100000
  auto& palette = fixture.Add<TChunkPLTE>();
  ASSERT_TRUE(Feed(palette, "PLTE", {1, 2, 64, 128, 200, 254}));
  // The expected values match 255 * (v / 255)^(1 / 2.2), rounded: 1 gives 21, 2 gives 28 and 64
  // gives 136.
  EXPECT_EQ(palette.PaletteEntry(0), 136u | (28u << 8) | (21u << 16));
  EXPECT_EQ(palette.PaletteEntry(1), 255u | (228u << 8) | (186u << 16));
  // 254 reads as 255, which writes back as 255: the round trip need not be exact.
  EXPECT_EQ(Written(palette).second, Chunk("PLTE", {1, 2, 64, 128, 200, 255}));
}

TEST(PaletteChunkTest, PaletteEntryOutsideThePaletteRaises) {
  ImageWithHeader fixture(kPalette);
  auto& palette = fixture.Add<TChunkPLTE>();
  // An empty palette is accepted with a count of 0, so even index 0 is out of range.
  ASSERT_TRUE(Feed(palette, "PLTE", {}));
  for (int32_t index : {0, 255}) {
    ExpectRaises<png::EPngError>([&] { palette.PaletteEntry(index); }, png::msg::kNoPaletteEntry);
  }
  // Feeding the same chunk again replaces the count. With two entries, 1 is the last valid index
  // and 2 the first that raises.
  ASSERT_TRUE(Feed(palette, "PLTE", Triples(2)));
  EXPECT_NO_THROW(palette.PaletteEntry(1));
  for (int32_t index : {2, -1, 256}) {
    ExpectRaises<png::EPngError>([&] { palette.PaletteEntry(index); }, png::msg::kNoPaletteEntry);
  }
}

TEST(PaletteChunkTest, CopyTakesTheCountAndOutOfRangeCountsStayInsideTheTable) {
  ImageWithHeader fixture(kPalette);
  auto& source = fixture.Add<TChunkPLTE>();
  ASSERT_TRUE(Feed(source, "PLTE", Triples(5)));
  auto& copy = fixture.Add<TChunkPLTE>();
  // Both chunks belong to one image and so share its colour table; the count is what the copy has
  // to bring over.
  copy.CopyFrom(source);
  EXPECT_EQ(copy.EntryCount, 5);
  ExpectRaises<png::EPngError>([&] { copy.CopyFrom(fixture.Add<TChunktRNS>()); },
                               png::msg::kIncompatibleChunks);

  // A caller-set count beyond the table writes the whole table, never past it.
  copy.EntryCount = 1000;
  EXPECT_EQ(Written(copy).first, true);
  EXPECT_EQ(copy.PayloadSize(), 768u);
  // A negative count is treated as zero entries. The write comes before the size check because it
  // is what rebuilds the payload.
  copy.EntryCount = -4;
  Written(copy);
  EXPECT_EQ(copy.PayloadSize(), 0u);
}

TEST(TransparencyChunkTest, SizeLimits) {
  ImageWithHeader fixture(kPalette);
  auto& trns = fixture.Add<TChunktRNS>();
  // 256 alphas, one for each possible palette entry, is the largest payload accepted.
  ASSERT_TRUE(Feed(trns, "tRNS", Bytes(256, 7)));
  EXPECT_EQ(trns.AlphaTable[255], 7);
  // Sets a known state for the refusal below: entry 0 clear, the rest 255, flag on. A partial copy
  // of the refused payload would leave a 7 in entry 0.
  ASSERT_TRUE(Feed(trns, "tRNS", {0}));
  ASSERT_TRUE(trns.OnOffTransparency);
  ExpectRaises<png::EPNGInvalidPalette>([&] { Feed(trns, "tRNS", Bytes(257, 7)); },
                                        png::msg::kInvalidPalette);
  // A refused chunk leaves the table and the flag as they were.
  EXPECT_EQ(trns.AlphaTable[0], 0);
  EXPECT_EQ(trns.AlphaTable[1], 255);
  EXPECT_TRUE(trns.OnOffTransparency);
}

TEST(TransparencyChunkTest, PaletteOnOffOnlyForOneFullyClearEntry) {
  Bytes many_opaque(200, 255);
  many_opaque[150] = 0;
  struct Case {
    const char* name;
    Bytes payload;
    bool on_off;
  };
  // The flag is on only when exactly one alpha is 0 and all others are 255. {0, 0} has two clear
  // entries, and {0, 128} has one clear entry beside a partial one.
  const std::vector<Case> cases = {
      {"255 0 255", {255, 0, 255}, true},
      {"single 0", {0}, true},
      {"one clear among 200", many_opaque, true},
      {"0 0", {0, 0}, false},
      {"single 128 is partial alpha", {128}, false},
      {"254 is partial alpha", {255, 254}, false},
      {"0 and 128", {0, 128}, false},
      {"all opaque", {255, 255, 255}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageWithHeader fixture(kPalette);
    auto& trns = fixture.Add<TChunktRNS>();
    // Starting from the opposite value proves that the read sets the flag both ways, and that an
    // empty payload clears it.
    trns.OnOffTransparency = !c.on_off;
    ASSERT_TRUE(Feed(trns, "tRNS", c.payload));
    EXPECT_EQ(trns.OnOffTransparency, c.on_off);
  }
}

TEST(TransparencyChunkTest, AlphaTableIsOpaquePastThePayload) {
  ImageWithHeader fixture(kPalette);
  auto& trns = fixture.Add<TChunktRNS>();
  ASSERT_TRUE(Feed(trns, "tRNS", {10, 0, 20}));
  EXPECT_EQ(trns.AlphaTable[0], 10);
  EXPECT_EQ(trns.AlphaTable[1], 0);
  EXPECT_EQ(trns.AlphaTable[2], 20);
  for (int i = 3; i < 256; ++i) EXPECT_EQ(trns.AlphaTable[i], 255) << i;
  // The write returns the three bytes that were read, not the 256 of the filled-up table.
  EXPECT_EQ(Written(trns).second, Chunk("tRNS", {10, 0, 20}));
}

TEST(TransparencyChunkTest, GreyAndRgbAreAlwaysOnOff) {
  for (uint8_t type : {kGrey, kRgb}) {
    SCOPED_TRACE(static_cast<int>(type));
    ImageWithHeader fixture(type);
    auto& trns = fixture.Add<TChunktRNS>();
    // The same six bytes go to both types; grey accepts them although its key takes only the first
    // two.
    ASSERT_TRUE(Feed(trns, "tRNS", {0, 0x80, 0, 0x40, 0, 0x20}));
    EXPECT_TRUE(trns.OnOffTransparency);
  }
  ImageWithHeader grey(kGrey);
  auto& trns = grey.Add<TChunktRNS>();
  // The key is a 16-bit sample, high byte first. The colour uses the low byte 0x2A for all three
  // components and drops the 0x01.
  ASSERT_TRUE(Feed(trns, "tRNS", {0x01, 0x2A}));
  EXPECT_EQ(trns.KeyColor(), platform::RGB(0x2A, 0x2A, 0x2A));
}

TEST(TransparencyChunkTest, KeyColorRoundTripsForGreyAndRgb) {
  ImageWithHeader rgb(kRgb);
  auto& rgb_trns = rgb.Add<TChunktRNS>();
  rgb_trns.SetKeyColor(platform::RGB(0x12, 0x34, 0x56));
  EXPECT_TRUE(rgb_trns.OnOffTransparency);
  EXPECT_EQ(rgb_trns.KeyColor(), platform::RGB(0x12, 0x34, 0x56));
  // Each 8-bit component is written as a 16-bit sample with a zero high byte.
  EXPECT_EQ(Written(rgb_trns).second, Chunk("tRNS", {0, 0x12, 0, 0x34, 0, 0x56}));

  ImageWithHeader grey(kGrey);
  auto& grey_trns = grey.Add<TChunktRNS>();
  grey_trns.SetKeyColor(platform::RGB(0x80, 0x11, 0x22));  // grey keeps the red component
  EXPECT_EQ(grey_trns.KeyColor(), platform::RGB(0x80, 0x80, 0x80));
  EXPECT_EQ(Written(grey_trns).second, Chunk("tRNS", {0, 0x80}));
}

TEST(TransparencyChunkTest, SetKeyColorOnPaletteFindsTheFirstMatchingEntry) {
  ImageWithHeader fixture(kPalette);
  auto& palette = fixture.Add<TChunkPLTE>();
  ASSERT_TRUE(Feed(palette, "PLTE", Triples(16)));
  // Entries 5 and 9 get the same colour after the palette read, so the search must choose between
  // them.
  fixture.SetColor(5, 0xAA, 0xBB, 0xCC);
  fixture.SetColor(9, 0xAA, 0xBB, 0xCC);
  auto& trns = fixture.Add<TChunktRNS>();

  trns.SetKeyColor(platform::RGB(0xAA, 0xBB, 0xCC));
  // The payload ends at the clear entry: five opaque bytes, then 0 for entry 5. Later entries need
  // no byte, since the table is opaque past the payload.
  EXPECT_EQ(Written(trns).second, Chunk("tRNS", {255, 255, 255, 255, 255, 0}));
  EXPECT_TRUE(trns.OnOffTransparency);
  EXPECT_EQ(trns.KeyColor(), platform::RGB(0xAA, 0xBB, 0xCC));

  // Not in the palette: entry 0 becomes the transparent one.
  trns.SetKeyColor(platform::RGB(1, 1, 1));
  EXPECT_EQ(Written(trns).second, Chunk("tRNS", {0}));

  // Black fills the table past the palette; the search stays inside the palette,
  // so the chunk never outgrows it.
  trns.SetKeyColor(platform::RGB(0, 0, 0));
  // A match at entry 16, the first one past the palette, would have needed 17 bytes; falling back
  // to entry 0 needs one.
  EXPECT_EQ(PayloadOf(trns), (Bytes{0}));
}

TEST(TransparencyChunkTest, KeyColorOnPalette) {
  ImageWithHeader fixture(kPalette);
  auto& palette = fixture.Add<TChunkPLTE>();
  ASSERT_TRUE(Feed(palette, "PLTE", {9, 9, 9, 0x10, 0x20, 0x30}));
  auto& trns = fixture.Add<TChunktRNS>();
  ASSERT_TRUE(Feed(trns, "tRNS", {255, 0}));
  EXPECT_EQ(trns.KeyColor(), platform::RGB(0x10, 0x20, 0x30));
  // A partial alpha leaves no single clear entry, so KeyColor returns 0 instead of a palette
  // colour.
  ASSERT_TRUE(Feed(trns, "tRNS", {255, 128}));
  EXPECT_EQ(trns.KeyColor(), 0u);
  // A clear entry past the palette has no colour to report.
  ASSERT_TRUE(Feed(trns, "tRNS", {255, 255, 0}));
  // Entry 2 is the clear one but the palette has two entries, so the lookup raises the same error
  // as PaletteEntry.
  ExpectRaises<png::EPngError>([&] { trns.KeyColor(); }, png::msg::kNoPaletteEntry);
}

TEST(TransparencyChunkTest, CopyTakesTableFlagAndPayload) {
  ImageWithHeader fixture(kPalette);
  auto& source = fixture.Add<TChunktRNS>();
  ASSERT_TRUE(Feed(source, "tRNS", {255, 0, 255}));
  // The copy goes into another image, so it must carry the table, flag and payload itself.
  ImageWithHeader other(kPalette);
  auto& copy = other.Add<TChunktRNS>();
  copy.CopyFrom(source);
  EXPECT_TRUE(copy.OnOffTransparency);
  EXPECT_EQ(copy.AlphaTable, source.AlphaTable);
  EXPECT_EQ(Written(copy).second, Chunk("tRNS", {255, 0, 255}));
  ExpectRaises<png::EPngError>([&] { copy.CopyFrom(other.Add<TChunkPLTE>()); },
                               png::msg::kIncompatibleChunks);
}

TEST(TransparencyChunkTest, LoadedFileFillsColourTableAndTransparency) {
  // gAMA before PLTE corrects the palette; tRNS after it marks entry 1 clear.
  png::TPNGObject image;
  chunk_testing::Load(
      image, chunk_testing::TinyPng(
                 kPalette, testing_support::Concat({Chunk("gAMA", {0, 1, 0x86, 0xA0}),
                                                    Chunk("PLTE", {1, 2, 64, 128, 200, 254}),
                                                    Chunk("tRNS", {255, 0})})));
  auto* palette = image.ChunkList.FirstOfClass<TChunkPLTE>();
  auto* trns = image.ChunkList.FirstOfClass<TChunktRNS>();
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(trns, nullptr);
  EXPECT_EQ(palette->PaletteEntry(1), 255u | (228u << 8) | (186u << 16));
  EXPECT_TRUE(trns->OnOffTransparency);
  // Entry 1 is (128, 200, 254) in the file. The key is reported in its gamma-corrected form, as
  // the colour table holds it.
  EXPECT_EQ(trns->KeyColor(), platform::RGB(186, 228, 255));
}

}  // namespace
