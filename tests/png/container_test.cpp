// The chunk container: load-loop rules, what the list holds after each
// failure, save, header access and settings.
#include <gtest/gtest.h>

#include "platform/stream.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace {

using png::TPNGObject;
using testing_support::Bytes;
using testing_support::Chunk;
using testing_support::Concat;
using testing_support::Signature;

// A valid 1 x 1 grey 8-bit image: filter byte 0, sample 0x80.
Bytes TinyIdat() {
  return Chunk("IDAT", testing_support::Deflate({0, 0x80}));
}
Bytes TinyIhdr() {
  // Arguments run width, height, bit depth, colour type, so this is 1 x 1, 8 bits, type 0 (grey);
  // Ihdr(37, 5, 8, 2) further down is 37 x 5 truecolour.
  return testing_support::Ihdr(1, 1, 8, 0);
}

// Loads bytes; returns the class name of the exception raised, or "" on success.
std::string LoadError(TPNGObject& image, const Bytes& bytes) {
  // The stream lives just for this call, so whatever the tests later ask of the image has to come
  // from the image itself.
  platform::TMemoryStream stream(bytes);
  try {
    image.LoadFromStream(stream);
  } catch (const platform::Exception& e) {
    // Errors of other types are not caught here; they leave the helper and fail the test through
    // GoogleTest.
    return e.ClassName();
  }
  return "";
}

std::vector<std::string> ChunkTypes(const TPNGObject& image) {
  std::vector<std::string> types;
  // Each slot is dereferenced without a null check, so this relies on the list having no empty
  // slots after a load, failed or not.
  for (uint32_t i = 0; i < image.ChunkList.SlotCount(); ++i) {
    types.push_back(image.ChunkList.ChunkAt(i)->ChunkType.Text());
  }
  return types;
}

// One broken input, the class name of the error it must raise, and the chunk types still in the
// list afterwards. The chunk that caused the error may itself be listed.
struct LoadFailureCase {
  const char* name;
  Bytes bytes;
  const char* error;
  std::vector<std::string> list_after;
};

TEST(LoadFromStream, EachFailureLeavesTheDocumentedChunks) {
  const Bytes header = Concat({Signature(), TinyIhdr()});
  // An IHDR payload is 13 bytes; dropping the last one gives 12 bytes. Chunk() then frames them
  // with a matching length, so the size of the payload is the error and not the CRC.
  Bytes short_header = testing_support::IhdrPayload(1, 1, 8, 0);
  short_header.pop_back();
  // A failing chunk that was already added stays in the list: the bad-CRC IHDR, the unknown
  // critical TEST and the truncated tEXt all remain. PLTE in first place is refused before it is
  // added. The last case promises 20 data bytes but supplies 2, and that counts as a CRC error,
  // while a stream ending cleanly between chunks is an unexpected end.
  const std::vector<LoadFailureCase> cases = {
      {"empty stream", {}, "EPNGInvalidFileHeader", {}},
      {"seven bytes", Bytes{137, 80, 78, 71, 13, 10, 26}, "EPNGInvalidFileHeader", {}},
      {"signature only", Signature(), "EPngUnexpectedEnd", {}},
      {"PLTE first", Concat({Signature(), Chunk("PLTE", {0, 0, 0})}), "EPNGIHDRNotFirst", {}},
      {"IHDR then IEND",
       Concat({header, testing_support::Iend()}),
       "EPNGNoImageData",
       {"IHDR", "IEND"}},
      {"unknown critical",
       Concat({header, Chunk("TEST", {1, 2})}),
       "EPNGUnknownCriticalChunk",
       {"IHDR", "TEST"}},
      {"bad IHDR CRC",
       Concat({Signature(), Chunk("IHDR", testing_support::IhdrPayload(1, 1, 8, 0), 1)}),
       "EPngInvalidCRC",
       {"IHDR"}},
      {"stream ends after IHDR", header, "EPngUnexpectedEnd", {"IHDR"}},
      {"IHDR of 12 bytes",
       Concat({Signature(), Chunk("IHDR", short_header)}),
       "EPngInvalidIHDR",
       {"IHDR"}},
      {"chunk cut short",
       Concat({header, Bytes{0, 0, 0, 20, 't', 'E', 'X', 't', 'a', 'b'}}),
       "EPngInvalidCRC",
       {"IHDR", "tEXt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new image for each case keeps chunks of one failure from showing up in the next list.
    TPNGObject image;
    EXPECT_EQ(LoadError(image, c.bytes), c.error);
    EXPECT_EQ(ChunkTypes(image), c.list_after);
  }
}

TEST(LoadFromStream, HugeChunkLengthsAreRefusedWithoutReadingOrSkipping) {
  // 0x80000000 is the smallest length above PNG's limit of 2^31 - 1, and 0xFFFFFFFF is the largest
  // a 32-bit field can hold.
  for (uint32_t length : {0x80000000u, 0xFFFFFFFFu}) {
    // The three types would normally take different paths: an unknown ancillary chunk is kept,
    // cHRM is skipped and an unknown critical chunk is refused with its own error. With such a
    // length all three must end in the same way.
    for (const char* type : {"teXt", "cHRM", "TEST"}) {
      SCOPED_TRACE(std::string(type) + " " + std::to_string(length));
      // The length is written high byte first, as PNG requires: 0x80000000 becomes 128, 0, 0, 0.
      // The frame stops after the type, with neither data nor CRC behind it.
      Bytes frame = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                     static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
      // Adding 4 takes the letters of the type and leaves out the string's terminating zero.
      frame.insert(frame.end(), type, type + 4);
      TPNGObject image;
      EXPECT_EQ(LoadError(image, Concat({Signature(), TinyIhdr(), frame})), "EPngInvalidCRC");
      // TEST is absent here, although an unknown critical chunk of normal length is listed after
      // its failure. The length is therefore refused before the chunk joins the list.
      EXPECT_EQ(ChunkTypes(image), std::vector<std::string>{"IHDR"});
    }
  }
}

TEST(LoadFromStream, NoImageDataKeepsHeaderWidth) {
  TPNGObject image;
  EXPECT_EQ(LoadError(image, Concat({Signature(), testing_support::Ihdr(37, 5, 8, 2),
                                     testing_support::Iend()})),
            "EPNGNoImageData");
  // The size comes from the IHDR that was read before the error, so a failed load does not reset
  // the image to 0 x 0.
  EXPECT_EQ(image.GetWidth(), 37);
  EXPECT_EQ(image.GetHeight(), 5);
}

TEST(LoadFromStream, FailedLoadLeavesImageEmptyAndUsable) {
  TPNGObject image;
  EXPECT_EQ(LoadError(image, {}), "EPNGInvalidFileHeader");
  EXPECT_TRUE(image.GetEmpty());
  EXPECT_EQ(image.GetWidth(), 0);
  // The second load uses the same object on purpose: a failure must leave no state behind that
  // blocks a later load.
  EXPECT_EQ(
      LoadError(image, Concat({Signature(), TinyIhdr(), TinyIdat(), testing_support::Iend()})), "");
  EXPECT_EQ(image.GetWidth(), 1);
}

TEST(LoadFromStream, LaterIdatAndChrmAreSkippedUnread) {
  // The second IDAT and the cHRM chunk carry wrong CRCs: nobody reads them.
  const Bytes bytes = Concat({Signature(), TinyIhdr(), Chunk("cHRM", Bytes(32, 7), 0xFF),
                              TinyIdat(), Chunk("tEXt", {'a', 0, 'b'}),
                              Chunk("IDAT", {1, 2, 3}, 0x1234), testing_support::Iend()});
  TPNGObject image;
  EXPECT_EQ(LoadError(image, bytes), "");
  // Skipped chunks leave no slot at all, so the list has four entries for six chunks. The tEXt
  // after the first IDAT is still read and kept in file order.
  EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "tEXt", "IEND"}));
}

TEST(LoadFromStream, UnknownAncillaryChunkSurvivesByteForByte) {
  // The lower-case first letter marks the chunk as ancillary, so an unknown type is tolerated; the
  // upper-case TEST in the failure table is critical and stops the load.
  const Bytes test_chunk = Chunk("teSt", {9, 8, 7});
  TPNGObject image;
  ASSERT_EQ(LoadError(image, Concat({Signature(), TinyIhdr(), test_chunk, TinyIdat(),
                                     testing_support::Iend()})),
            "");
  // Slot 0 is IHDR, so slot 1 is the unknown chunk.
  EXPECT_EQ(image.ChunkList.ChunkAt(1)->TypeText(), "");
  platform::TMemoryStream saved;
  image.SaveToStream(saved);
  const Bytes& out = saved.Bytes();
  // The search covers the complete frame with length, type, data and CRC, so a change to any of
  // these would fail the test.
  EXPECT_NE(std::search(out.begin(), out.end(), test_chunk.begin(), test_chunk.end()), out.end());
}

TEST(LoadFromStream, ChrmIsDroppedOnSave) {
  TPNGObject image;
  ASSERT_EQ(LoadError(image, Concat({Signature(), TinyIhdr(), Chunk("cHRM", Bytes(32, 0)),
                                     TinyIdat(), testing_support::Iend()})),
            "");
  platform::TMemoryStream saved;
  image.SaveToStream(saved);
  const std::string text(saved.Bytes().begin(), saved.Bytes().end());
  EXPECT_EQ(text.find("cHRM"), std::string::npos);
}

TEST(LoadFromStream, BytesAfterIendAreNeverRead) {
  const Bytes png = Concat({Signature(), TinyIhdr(), TinyIdat(), testing_support::Iend()});
  // The trailing bytes do not form a chunk; a loader that went on after IEND would move the
  // position past the end of the PNG.
  platform::TMemoryStream stream(Concat({png, Bytes{'j', 'u', 'n', 'k'}}));
  TPNGObject image;
  image.LoadFromStream(stream);
  // A caller can therefore go on reading its own data from the same stream directly after the
  // image.
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(png.size()));
}

TEST(TPNGObjectSettings, DefaultsAndSetters) {
  TPNGObject image;
  EXPECT_EQ(image.EncodeFilters, png::kFilterSub);
  EXPECT_EQ(image.DeflateLevel, 7);
  EXPECT_EQ(image.InterlaceOnSave, 0);
  EXPECT_EQ(image.IdatSplitSize(), 65535u);
  // Each pair is the value set and the value stored. Anything below 65535 is raised to it, so 1000
  // gives 65535, while 70000 is kept as it is.
  for (auto [value, stored] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0, 65535}, {1000, 65535}, {65534, 65535}, {65535, 65535}, {70000, 70000}}) {
    image.SetIdatSplitSize(value);
    EXPECT_EQ(image.IdatSplitSize(), stored) << value;
  }
  // Both tables are zero until the list is first emptied.
  EXPECT_EQ(image.GammaLookup[200], 0);
  // The image holds no chunks at this point; the call still fills both tables with the identity
  // mapping, where entry i is i.
  image.RemoveAllChunks();
  EXPECT_EQ(image.GammaLookup[200], 200);
  EXPECT_EQ(image.InverseGammaLookup[17], 17);
}

TEST(TPNGObjectSettings, ResizingAlwaysRefusedAndEmptyImageHasNoHeader) {
  TPNGObject image;
  ASSERT_EQ(
      LoadError(image, Concat({Signature(), TinyIhdr(), TinyIdat(), testing_support::Iend()})), "");
  try {
    // Passing the current width shows that even a change to the same size is refused.
    image.SetWidth(image.GetWidth());
    // Reached when SetWidth returns normally; FAIL reports a fatal failure and leaves the test.
    FAIL() << "SetWidth accepted";
  } catch (const png::EPngError& e) {
    EXPECT_EQ(e.Message(), png::msg::kNoResize);
  }
  EXPECT_THROW(image.SetHeight(5), png::EPngError);
  EXPECT_EQ(image.GetWidth(), 1);

  TPNGObject empty;
  EXPECT_FALSE(empty.HeaderPresent());
  EXPECT_THROW(empty.HeaderChunk(), png::EPNGHeaderNotPresent);
  platform::TMemoryStream saved;
  empty.SaveToStream(saved);
  // Saving without chunks raises no error and writes the signature alone. Loading those bytes
  // again would fail, as the "signature only" case shows.
  EXPECT_EQ(saved.Bytes(), Signature());
}

TEST(TPNGObjectSettings, RaiseImageErrorRecordsItsCaller) {
  TPNGObject image;
  try {
    // The template argument picks the exception class, and the handler below catches exactly that
    // class.
    image.RaiseImageError<png::EPNGNoImageData>(png::msg::kNoImageData);
  } catch (const png::EPNGNoImageData& e) {
    EXPECT_EQ(e.ClassName(), "EPNGNoImageData");
    EXPECT_EQ(e.Message(), png::msg::kNoImageData);
    EXPECT_NE(e.ExceptAddress(), nullptr);
  }
}

TEST(ModuleStartUp, RegistersThePngFileFormat) {
  // The test registers nothing itself, so the entry must already exist when it starts. The lookup
  // uses lower case although the stored extension is upper case.
  const auto* format = platform::TPicture::FindFileFormat("png");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->extension, "PNG");
  EXPECT_EQ(format->description, "Portable Network Graphics");
  // The factory result is asked for its class name, which proves that the registered entry creates
  // PNG images.
  auto graphic = format->factory();
  EXPECT_EQ(graphic->ClassName(), "TPNGObject");
}

}  // namespace

namespace {

// Delivers at most one byte per read, as a pipe or socket may.
class TrickleStream : public platform::TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void* buffer, int64_t count) override {
    // Requests of zero or less pass through unchanged. Larger ones are cut to one byte, so a
    // reader that does not loop until it has its full count would see truncated fields.
    return platform::TMemoryStream::Read(buffer, count > 0 ? 1 : count);
  }
};

TEST(LoadFromStream, ShortReadsGiveTheSameChunks) {
  const Bytes png = Concat({Signature(), TinyIhdr(), Chunk("tEXt", {'k', 0, 'v', 'a', 'l'}),
                            TinyIdat(), testing_support::Iend()});
  TrickleStream trickle(png);
  TPNGObject image;
  image.LoadFromStream(trickle);
  EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"}));
  platform::TMemoryStream saved;
  image.SaveToStream(saved);
  TPNGObject whole;
  platform::TMemoryStream direct(png);
  whole.LoadFromStream(direct);
  platform::TMemoryStream saved_whole;
  whole.SaveToStream(saved_whole);
  // The reference is what an ordinary load saves, not the input file, because a save need not
  // repeat the input's compressed bytes.
  EXPECT_EQ(saved.Bytes(), saved_whole.Bytes());
}

}  // namespace
