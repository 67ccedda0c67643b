// Chunk base class, registry, CRC and byte order, and the pointer lists.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <utility>

#include "platform/stream.h"

#include "png/chunks/ihdr_chunk.h"
#include "png/crc.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace {

using png::TPNGObject;

TEST(Crc, TableEntriesAndIendCrc) {
  EXPECT_EQ(png::CrcTableEntry(0), 0u);
  EXPECT_EQ(png::CrcTableEntry(1), 0x77073096u);
  EXPECT_EQ(png::CrcTableEntry(128), 0xEDB88320u);
  EXPECT_EQ(png::CrcTableEntry(255), 0x2D02EF8Du);
  const uint8_t iend[4] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(png::AccumulateCrc(0xFFFFFFFFu, iend, 4) ^ 0xFFFFFFFFu, 0xAE426082u);
  // A count of 0 or less leaves the register alone.
  EXPECT_EQ(png::AccumulateCrc(0x1234u, iend, 0), 0x1234u);
  EXPECT_EQ(png::AccumulateCrc(0x1234u, iend, -3), 0x1234u);
}

TEST(ByteOrder, SwapBytes) {
  EXPECT_EQ(png::SwapBytes16(0x1234), 0x3412);
  EXPECT_EQ(png::SwapBytes16(0xABCD1234u), 0x3412);
  EXPECT_EQ(png::SwapBytes32(0x0000000Du), 0x0D000000u);
  EXPECT_EQ(png::SwapBytes32(0x12345678u), 0x78563412u);
}

TEST(Registry, BuiltInClassesInFixedOrder) {
  std::vector<std::string> names;
  for (const auto* cls : png::RegisteredChunkClasses()) names.emplace_back(cls->class_name);
  EXPECT_EQ(names, (std::vector<std::string>{"TChunkIEND", "TChunkIHDR", "TChunkIDAT", "TChunkPLTE",
                                             "TChunkgAMA", "TChunktRNS", "TChunktIME", "TChunktEXt",
                                             "TChunkzTXt"}));
}

TEST(Registry, NewChunkForTypeMatchesCaseExactly) {
  TPNGObject image;
  auto header = png::NewChunkForType(image, png::ChunkTag("IHDR"));
  EXPECT_NE(dynamic_cast<png::TChunkIHDR*>(header.get()), nullptr);
  EXPECT_EQ(header->TypeText(), "IHDR");

  auto lower = png::NewChunkForType(image, png::ChunkTag("ihdr"));
  EXPECT_EQ(&lower->GetClass(), &png::TChunk::Class);
  EXPECT_EQ(lower->ChunkType.Text(), "ihdr");
  EXPECT_EQ(lower->TypeText(), "");

  // A plain chunk writes its real type although its TypeText is empty.
  platform::TMemoryStream out;
  lower->WriteTo(out);
  EXPECT_EQ(out.Bytes(), testing_support::Chunk("ihdr", {}));
}

TEST(TChunkBase, ReadWriteAndCopy) {
  TPNGObject image;
  png::TChunk chunk(image);
  EXPECT_EQ(chunk.ChunkType.Text(), "");  // a plain chunk starts with a zero type
  EXPECT_EQ(chunk.PayloadSize(), 0u);

  // Length 0: only the CRC is read, and it covers the four type bytes alone.
  const auto framed = testing_support::Chunk("abCd", {});
  platform::TMemoryStream stream(std::vector<uint8_t>(framed.begin() + 8, framed.end()));
  EXPECT_TRUE(chunk.ReadFrom(stream, png::ChunkTag("abCd"), 0));
  EXPECT_EQ(stream.Position(), 4);

  png::TChunk source(image);
  source.ChunkType = png::ChunkTag("xyZw");
  source.ResizePayload(3);
  source.Payload()[0] = 1;
  source.Payload()[2] = 3;
  chunk.CopyFrom(source);
  EXPECT_EQ(chunk.ChunkType.Text(), "xyZw");
  ASSERT_EQ(chunk.PayloadSize(), 3u);
  EXPECT_EQ(chunk.Payload()[2], 3);

  chunk.ResizePayload(1);  // keeps the bytes that fit
  EXPECT_EQ(chunk.Payload()[0], 1);

  platform::TMemoryStream iend;
  png::TChunkIEND end_chunk(image);
  end_chunk.WriteTo(iend);
  EXPECT_EQ(iend.Bytes(),
            (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(TChunkBase, OwnerHeaderNeedsAHeaderFirst) {
  TPNGObject image;
  png::TChunk probe(image);
  EXPECT_EQ(probe.OwnerHeader(), nullptr);
  image.ChunkList.Append(std::make_unique<png::TChunkIEND>(image));
  EXPECT_THROW(probe.OwnerHeader(), platform::EInvalidCast);
}

TEST(PointerList, SlotSemantics) {
  png::TPNGPointerList list(nullptr);
  int a = 0, b = 0;
  EXPECT_EQ(list.ItemAt(0), nullptr);  // an empty list has no valid index
  list.StoreAt(0, &a);
  EXPECT_EQ(list.SlotCount(), 0u);

  list.Append(&a);
  list.Append(&b);
  list.Append(&a);
  for (int64_t bad : {int64_t{-1}, int64_t{3}, int64_t{100}}) {
    EXPECT_EQ(list.ItemAt(bad), nullptr) << bad;
    list.StoreAt(bad, &b);
  }
  EXPECT_EQ(list.SlotCount(), 3u);

  // Extract takes the last slot holding the pointer; the earlier one stays.
  EXPECT_EQ(list.Extract(&a), &a);
  EXPECT_EQ(list.SlotCount(), 2u);
  EXPECT_EQ(list.ItemAt(0), &a);
  EXPECT_EQ(list.ItemAt(1), &b);
  int c = 0;
  EXPECT_EQ(list.Extract(&c), nullptr);
  EXPECT_EQ(list.SlotCount(), 2u);

  list.SetSlotCount(1);
  EXPECT_EQ(list.ItemAt(0), &a);
  EXPECT_EQ(list.ItemAt(1), nullptr);
  list.SetSlotCount(0);
  EXPECT_EQ(list.SlotCount(), 0u);
}

TEST(PointerList, InsertPutsBeforeTheSlotAndIgnoresBadPositions) {
  png::TPNGPointerList list(nullptr);
  int a = 0, b = 0, c = 0, d = 0;
  list.Insert(0, &b);  // into an empty list
  list.Insert(0, &a);  // at the front
  list.Insert(2, &d);  // at the end
  list.Insert(2, &c);  // before the last
  list.Insert(-1, &a);
  list.Insert(5, &a);
  ASSERT_EQ(list.SlotCount(), 4u);
  EXPECT_EQ(list.ItemAt(0), &a);
  EXPECT_EQ(list.ItemAt(1), &b);
  EXPECT_EQ(list.ItemAt(2), &c);
  EXPECT_EQ(list.ItemAt(3), &d);
}

TEST(ChunkList, FirstOfClassFindsDerivedClasses) {
  TPNGObject image;
  image.ChunkList.Append(std::make_unique<png::TChunkIEND>(image));
  auto* header = &image.ChunkList.Append(std::make_unique<png::TChunkIHDR>(image));
  EXPECT_EQ(image.ChunkList.FirstOfClass<png::TChunkIHDR>(), header);
  EXPECT_EQ(image.ChunkList.FirstOfClass<png::TChunk>(), image.ChunkList.ChunkAt(0));
}

}  // namespace

namespace {

TEST(Crc, MatchesZlibOverEveryLengthAndSplit) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  for (size_t length = 0; length <= data.size(); length += 13) {
    const uint32_t expected =
        static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(length)));
    EXPECT_EQ(
        png::AccumulateCrc(0xFFFFFFFFu, data.data(), static_cast<int64_t>(length)) ^ 0xFFFFFFFFu,
        expected)
        << length;
    // The register runs across pieces as if the bytes came in one.
    const size_t split = length / 3;
    uint32_t crc = png::AccumulateCrc(0xFFFFFFFFu, data.data(), static_cast<int64_t>(split));
    crc = png::AccumulateCrc(crc, data.data() + split, static_cast<int64_t>(length - split));
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, expected) << length;
  }
}

// Every kernel AccumulateCrc may take gives the byte-table loop's register:
// every length up to 2 KiB and some longer, every start offset within 16
// bytes (unaligned loads), and registers other than the usual start value.
TEST(Crc, EveryKernelMatchesTheTableLoop) {
  std::mt19937 random(20261221);
  std::vector<uint8_t> data(70000 + 16);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  std::vector<std::pair<const char*, png::crc_kernels::CrcKernel>> kernels = {
      {"slicing", png::crc_kernels::AccumulateCrcSlicing}, {"chosen", png::AccumulateCrc}};
  if (auto folding = png::crc_kernels::FoldingKernel()) kernels.emplace_back("folding", folding);

  std::vector<int64_t> lengths;
  for (int64_t n = 0; n <= 2048; ++n) lengths.push_back(n);
  for (int64_t n : {4095, 4096, 8192 + 13, 65535, 70000}) lengths.push_back(n);
  for (const int64_t length : lengths) {
    const size_t offset = random() % 16;
    const uint32_t start = length % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
    const uint8_t* bytes = data.data() + offset;
    const uint32_t expected = png::crc_kernels::AccumulateCrcByTable(start, bytes, length);
    for (const auto& [name, kernel] : kernels) {
      ASSERT_EQ(kernel(start, bytes, length), expected)
          << name << ", length " << length << ", offset " << offset;
    }
  }
}

}  // namespace
