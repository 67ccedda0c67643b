// The fast inflate engine against zlib, the reference: every conformance and
// corpus file, and hand-made runs that probe the rules of the IDAT reader
// (split and empty chunks, bad checksums, streams that end early or carry
// more than the image, small windows, preset dictionaries, bad CRCs). Each
// load is compared in full: outcome, stream position, chunk list, store.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz/deflate_blocks.h"
#include "fuzz/exercise.h"
#include "fuzz/inflate_differential.h"
#include "png/codec/decode/idat_inflater.h"
#include "png/codec/decode/zlib_block_header.h"
#include "png/crc.h"
#include "support/png_builder.h"
#include "support/shared_data.h"

namespace {

using testing_support::Bytes;
using testing_support::Chunk;

#define REQUIRE_FAST_ENGINE()                                              \
  do {                                                                     \
    if (!png::FastInflateBuiltIn()) GTEST_SKIP() << "built without ISA-L"; \
  } while (0)

// Compares both engines on the file as given and with its chunk CRCs repaired.
void ExpectEnginesAgree(Bytes bytes, const std::string& what) {
  SCOPED_TRACE(what);
  for (bool again = true; again; again = fuzzing::RepairChunkCrcs(bytes)) {
    EXPECT_EQ(fuzzing::CompareInflateEngines(bytes), "");
  }
}

// Filtered rows of a w x h image with c bytes per pixel: every filter type in
// turn and samples that compress, though not to nothing.
Bytes FilteredRows(uint32_t w, uint32_t h, uint32_t c) {
  Bytes raw;
  uint32_t noise = 7;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(static_cast<uint8_t>(y % 5));
    for (uint32_t i = 0; i < w * c; ++i) {
      noise = noise * 1103515245u + 12345u;
      raw.push_back(static_cast<uint8_t>((i * 3 + y) / 4 + ((noise >> 28) & 3)));
    }
  }
  return raw;
}

Bytes DeflateWith(const Bytes& raw, int level, int window_bits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, raw.size()));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Signature, IHDR (RGB8 unless told), one IDAT per piece, IEND.
Bytes PngOf(uint32_t w, uint32_t h, const std::vector<Bytes>& pieces, uint8_t color_type = 2,
            uint8_t interlace = 0) {
  Bytes file = testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(w, h, 8, color_type, interlace)});
  for (const Bytes& piece : pieces) {
    const Bytes chunk = Chunk("IDAT", piece);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  const Bytes end = testing_support::Iend();
  file.insert(file.end(), end.begin(), end.end());
  return file;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<Bytes> SplitEvery(const Bytes& data, size_t step, bool empty_between) {
  std::vector<Bytes> pieces;
  for (size_t at = 0; at < data.size(); at += step) {
    pieces.emplace_back(data.begin() + at, data.begin() + std::min(data.size(), at + step));
    if (empty_between) pieces.emplace_back();
  }
  return pieces;
}

// A zlib header with another first byte, its check bits made right again.
Bytes WithHeader(Bytes data, uint8_t cmf, bool preset_dictionary) {
  data[0] = cmf;
  uint8_t flg = static_cast<uint8_t>((data[1] & 0xC0) | (preset_dictionary ? 0x20 : 0));
  flg = static_cast<uint8_t>(flg + (31 - ((cmf << 8) | flg) % 31) % 31);
  data[1] = flg;
  return data;
}

TEST(IdatInflater, HandMadeRunsDecodeAsWithZlib) {
  REQUIRE_FAST_ENGINE();
  const uint32_t w = 61, h = 37;
  const Bytes raw = FilteredRows(w, h, 3);
  const Bytes data = DeflateWith(raw, 6, 15);
  Bytes more_rows = raw;  // one row more than the image holds
  more_rows.insert(more_rows.end(), raw.begin(), raw.begin() + 1 + 3 * w);
  ASSERT_GT(data.size(), size_t{16});
  Bytes bad_check = data;
  bad_check[bad_check.size() - 1] ^= 0x55;
  Bytes check_and_more = bad_check;  // a wrong checksum with bytes behind it
  check_and_more.insert(check_and_more.end(), 20, 0xA5);
  const Bytes tail(data.end() - 4, data.end());
  const Bytes body(data.begin(), data.end() - 4);
  Bytes bad_middle_crc = PngOf(w, h, SplitEvery(data, data.size() / 3 + 1, false));
  // The second IDAT's CRC, as its last four bytes (33 = signature + IHDR).
  bad_middle_crc[33 + 12 + (data.size() / 3 + 1) + 12 + (data.size() / 3 + 1) - 1] ^= 1;

  // stays_fast: a valid run the fast engine completes without handing it to zlib.
  const struct {
    const char* what;
    Bytes file;
    bool stays_fast = false;
  } cases[] = {
      {"one IDAT", PngOf(w, h, {data}), true},
      {"seven-byte IDATs", PngOf(w, h, SplitEvery(data, 7, false)), true},
      {"one-byte IDATs with empty ones between", PngOf(w, h, SplitEvery(data, 1, true))},
      {"checksum in a trailing IDAT", PngOf(w, h, {body, tail})},
      {"wrong checksum", PngOf(w, h, {bad_check})},
      {"wrong checksum in a trailing IDAT",
       PngOf(w, h, {body, Bytes(bad_check.end() - 4, bad_check.end())})},
      {"wrong checksum with bytes behind it", PngOf(w, h, {check_and_more})},
      {"data ends inside a row",
       PngOf(w, h, {Bytes(data.begin(), data.begin() + data.size() / 2)})},
      {"stream ends before the image", PngOf(w, h + 3, {data})},
      {"stream holds a row more", PngOf(w, h, {DeflateWith(more_rows, 6, 15)}), true},
      {"stored blocks", PngOf(w, h, {DeflateWith(raw, 0, 15)}), true},
      {"512-byte window declared", PngOf(w, h, {WithHeader(data, 0x18, false)})},
      {"preset dictionary flagged", PngOf(w, h, {WithHeader(data, 0x78, true)})},
      {"bad CRC on the second of three IDATs", bad_middle_crc},
      {"Adam7", PngOf(w, h, {DeflateWith(FilteredRows(w, h, 3), 9, 15)}, 2, 1)},
      {"Adam7 split",
       PngOf(w, h, SplitEvery(DeflateWith(FilteredRows(w, h, 3), 9, 15), 5, false), 2, 1)},
      {"RGBA larger than one read block",
       PngOf(300, 200, {DeflateWith(FilteredRows(300, 200, 4), 1, 15)}, 6)},
  };
  // Found by the differential fuzzer: a 32 x 32 16-bit grey image whose data
  // comes in one-byte IDATs, then a wrong checksum in an IDAT of its own. The
  // reference reads that IDAT at the start of the last row, which it could
  // make from the bits in hand, and finds the checksum wrong; the fast engine
  // needs nothing more, so it must hand the run over.
  {
    const Bytes packed = FromHex(
        "789cd5d2310ac0300c4351395bef7fc6dca093c0287b32d52a04a3d98f3f3880a7b857131363a03a82601d08"
        "9900dd82f640ca04e816dc06422640b7a03d903201ba05b7819009d02d680fa44c603f6f07ec4ff41938cf7f"
        "0016");
    std::vector<Bytes> pieces = SplitEvery(packed, 1, false);
    pieces.push_back(FromHex("d8a03027"));
    const Bytes file = testing_support::Concat(
        {testing_support::Signature(), testing_support::Ihdr(32, 32, 16, 0)});
    Bytes run = file;
    for (const Bytes& piece : pieces) {
      const Bytes chunk = Chunk("IDAT", piece);
      run.insert(run.end(), chunk.begin(), chunk.end());
    }
    const Bytes end = testing_support::Iend();
    run.insert(run.end(), end.begin(), end.end());
    ExpectEnginesAgree(run, "wrong checksum read at the start of the last row");
  }
  // Found by the differential fuzzer: a 13 x 9 1-bit palette image in 7-byte
  // IDATs whose last coded block holds two literals that end inside its
  // header's last byte, followed by an empty block whose header reaches two
  // IDATs further, the second with a wrong CRC. The reference makes the last
  // row without reading either; the fast engine held the two bytes back
  // until the next header was in, and so read as far as the wrong CRC.
  {
    const Bytes data = FromHex(
        "7801000300fcff00ea6762ec3acea405903af3a9761680b29e3370b93302088203120000000041d0ff1f412b"
        "d364000300fcff4a070304c101010000008090b9beb722324170200000000000e4ff1a0a8289504e");
    const std::vector<Bytes> pieces = SplitEvery(data, 7, false);
    Bytes file =
        testing_support::Concat({testing_support::Signature(), testing_support::Ihdr(13, 9, 1, 3),
                                 Chunk("PLTE", FromHex("00ff0028fe07"))});
    for (size_t i = 0; i < pieces.size(); ++i) {
      const Bytes chunk = Chunk("IDAT", pieces[i], i + 1 == pieces.size() ? 1u : 0u);
      file.insert(file.end(), chunk.begin(), chunk.end());
    }
    const Bytes end = testing_support::Iend();
    file.insert(file.end(), end.begin(), end.end());
    ExpectEnginesAgree(file, "output held back behind a block that ends in its header");
  }
  // One-byte IDATs, then one holding the end of the data, a wrong checksum
  // and more bytes: the reference reads the checksum with the last row.
  for (size_t k = 1; k <= 8; ++k) {
    std::vector<Bytes> pieces = SplitEvery(Bytes(data.begin(), data.end() - 4 - k), 1, false);
    pieces.emplace_back(check_and_more.end() - 24 - k, check_and_more.end());
    ExpectEnginesAgree(PngOf(w, h, pieces), "wrong checksum behind one-byte IDATs");
  }
  for (const auto& c : cases) {
    ExpectEnginesAgree(c.file, c.what);
    const uint64_t before = png::FastInflateFallbackCount();
    fuzzing::LoadRecorded(c.file, true);
    if (c.stays_fast) {
      EXPECT_EQ(png::FastInflateFallbackCount(), before) << c.what;
    }
  }
}

// zlib refuses some Huffman code sets the fast engine takes; the engine shows
// zlib each block header before its result may stand.
TEST(IdatInflater, ZlibJudgesBlockHeaders) {
  // Found by the differential fuzzer: the first block of a mutated RGBA
  // image, whose literal/length code zlib calls an "invalid literal/lengths set".
  const Bytes refused = FromHex(
      "eddd7facd5f57dc7f1d7f7fee072e16ae5d6ab0808941f0ea50d496b986d6c8d319aa25d33c9a404e91aee44"
      "9299b8aab45b759dc1752e14dd165a9ba81bb6694615c5b6a4ad2d3007685d67b0e888950ac850a02a1429a2"
      "975ff79efd71493a9d2b0af7c7f9def37824fc472ee7bedf5f9ee7732e5fce292a954a00");
  EXPECT_EQ(png::JudgeBlockHeader(0, 0, refused.data(), refused.size()),
            png::BlockHeaderVerdict::Refused);
  const Bytes valid = DeflateWith(FilteredRows(40, 30, 3), 9, 15);  // zlib header, then a block
  EXPECT_EQ(png::JudgeBlockHeader(0, 0, valid.data() + 2, valid.size() - 2),
            png::BlockHeaderVerdict::Accepted);
  EXPECT_EQ(png::JudgeBlockHeader(0, 0, valid.data() + 2, 3), png::BlockHeaderVerdict::Unknown);
  // The same headers with their first bits handed over loose, as the engine
  // holds them: the rest of the stream then starts inside a byte.
  for (const Bytes* stream : {&refused, &valid}) {
    const Bytes data = stream == &valid ? Bytes(valid.begin() + 2, valid.end()) : refused;
    for (const int lead : {3, 8, 21}) {
      const int whole = lead / 8, loose = lead % 8;
      Bytes rest;
      for (size_t i = static_cast<size_t>(whole); i + 1 < data.size(); ++i) {
        rest.push_back(static_cast<uint8_t>((data[i] >> loose) | (data[i + 1] << (8 - loose))));
      }
      const uint64_t first = uint64_t{data[0]} | uint64_t{data[1]} << 8 | uint64_t{data[2]} << 16;
      EXPECT_EQ(
          png::JudgeBlockHeader(first & ((uint64_t{1} << lead) - 1), lead, rest.data(),
                                rest.size()),
          stream == &valid ? png::BlockHeaderVerdict::Accepted : png::BlockHeaderVerdict::Refused)
          << lead;
    }
  }
}

// Every block header is zlib's to judge, not only the first: a stream of
// several blocks, one of them spoilt, early or late, in one IDAT or in
// thousands of tiny ones, in a small image and a large one.
TEST(IdatInflater, EveryBlockHeaderIsJudgedAsZlibJudgesIt) {
  using fuzzing::BlockKind;
  using fuzzing::HeaderFault;
  struct Image {
    uint32_t w, h;
    size_t small_piece;  // thousands of IDATs in each image
  };
  for (const Image image : {Image{40, 30, 3}, Image{700, 300, 200}}) {
    const Bytes raw = FilteredRows(image.w, image.h, 3);
    for (int f = 0; f < fuzzing::kHeaderFaultCount; ++f) {
      const auto fault = static_cast<HeaderFault>(f);
      const bool zlib_takes =
          fault == HeaderFault::None || fault == HeaderFault::SingleDistanceCode;
      for (const size_t depth : {size_t{0}, size_t{1}, size_t{4}}) {
        std::vector<fuzzing::BlockPlan> plan(5);
        const BlockKind kinds[] = {BlockKind::Dynamic, BlockKind::Stored, BlockKind::Fixed,
                                   BlockKind::Dynamic, BlockKind::Dynamic};
        for (size_t b = 0; b < plan.size(); ++b) plan[b] = {raw.size() / 5, kinds[b]};
        plan[depth].fault = fault;
        std::mt19937 random(7);
        const Bytes stream = fuzzing::ZlibStreamOf(raw, plan, random);
        for (const size_t piece : {stream.size(), image.small_piece}) {
          const Bytes file = PngOf(image.w, image.h, SplitEvery(stream, piece, false));
          SCOPED_TRACE(std::to_string(image.w) + " wide, fault " + std::to_string(f) +
                       " in block " + std::to_string(depth) + ", IDATs of " +
                       std::to_string(piece));
          const std::string zlib = fuzzing::LoadRecorded(file, false).outcome;
          EXPECT_EQ(zlib.rfind(zlib_takes ? "loaded" : "EPNGZLIBError", 0), 0u) << zlib;
          EXPECT_EQ(fuzzing::CompareInflateEngines(file), "");
        }
      }
    }
  }
}

// The judgement made without zlib takes only headers zlib takes, and reads
// them to the same bit; every header the block writer makes, valid or
// spoilt, of each kind, starting at each bit of a byte.
TEST(IdatInflater, PlainHeaderCheckAgreesWithZlib) {
  const Bytes raw = FilteredRows(30, 20, 3);
  int plain = 0;
  for (int f = 0; f < fuzzing::kHeaderFaultCount; ++f) {
    for (const auto kind :
         {fuzzing::BlockKind::Stored, fuzzing::BlockKind::Fixed, fuzzing::BlockKind::Dynamic}) {
      std::mt19937 random(3);
      const std::vector<fuzzing::BlockPlan> plan = {
          {raw.size(), kind, static_cast<fuzzing::HeaderFault>(f)}};
      const Bytes stream = fuzzing::ZlibStreamOf(raw, plan, random);
      const Bytes data(stream.begin() + 2, stream.end());
      for (int lead = 0; lead <= 21; lead += 3) {
        const int whole = lead / 8, loose = lead % 8;
        Bytes rest;
        for (size_t i = static_cast<size_t>(whole); i + 1 < data.size(); ++i) {
          rest.push_back(static_cast<uint8_t>((data[i] >> loose) | (data[i + 1] << (8 - loose))));
        }
        const uint64_t first = uint64_t{data[0]} | uint64_t{data[1]} << 8 | uint64_t{data[2]} << 16;
        const uint64_t lead_bits = first & ((uint64_t{1} << lead) - 1);
        png::BlockHeaderJudge judge;
        const png::BlockHeaderJudgement quick =
            png::PlainBlockHeader(lead_bits, lead, rest.data(), rest.size());
        const png::BlockHeaderJudgement zlib =
            judge.AskZlib(lead_bits, lead, rest.data(), rest.size());
        SCOPED_TRACE("fault " + std::to_string(f) + ", lead " + std::to_string(lead));
        if (quick.verdict == png::BlockHeaderVerdict::Accepted) {
          ++plain;
          EXPECT_EQ(zlib.verdict, png::BlockHeaderVerdict::Accepted);
          EXPECT_EQ(quick.bits, zlib.bits);
        }
        EXPECT_EQ(judge.Judge(lead_bits, lead, rest.data(), rest.size()).verdict, zlib.verdict);
      }
    }
  }
  EXPECT_GT(plain, 20);  // the plain check does take the common headers
}

TEST(IdatInflater, PlainRunsStayOnTheFastEngine) {
  REQUIRE_FAST_ENGINE();
  const Bytes raw = FilteredRows(300, 200, 4);
  const Bytes files[] = {
      PngOf(300, 200, {DeflateWith(raw, 6, 15)}, 6),
      PngOf(300, 200, SplitEvery(DeflateWith(raw, 6, 15), 8192, false), 6),
  };
  for (const Bytes& file : files) {
    const uint64_t before = png::FastInflateFallbackCount();
    EXPECT_EQ(fuzzing::LoadRecorded(file, true).outcome, "loaded");
    EXPECT_EQ(png::FastInflateFallbackCount(), before);
  }
  // A header that declares a small window goes to zlib.
  const uint64_t before = png::FastInflateFallbackCount();
  fuzzing::LoadRecorded(PngOf(300, 200, {WithHeader(DeflateWith(raw, 6, 15), 0x18, false)}, 6),
                        true);
  EXPECT_EQ(png::FastInflateFallbackCount(), before + 1);
}

TEST(IdatInflater, ConformanceFilesDecodeAsWithZlib) {
  REQUIRE_FAST_ENGINE();
  REQUIRE_SHARED_DIR("pngsuite");
  int files = 0;
  for (const std::string& path : testing_support::ListFiles("pngsuite")) {
    ExpectEnginesAgree(testing_support::ReadFileBytes(path), path);
    ++files;
  }
  EXPECT_GT(files, 150);
}

// The first byte of the zlib stream: 0x78 declares the 32 KiB window.
uint8_t FirstImageDataByte(const Bytes& file) {
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = png::LoadBigEndian32(file.data() + at);
    if (std::string(file.begin() + at + 4, file.begin() + at + 8) == "IDAT" && length > 0) {
      return file[at + 8];
    }
    at += 12 + size_t{length};
  }
  return 0;
}

TEST(IdatInflater, RealWorldFilesDecodeOnTheFastEngine) {
  REQUIRE_FAST_ENGINE();
  REQUIRE_SHARED_DIR("corpus/real");
  int files = 0, small_windows = 0;
  for (const std::string& path : testing_support::ListFiles("corpus/real")) {
    SCOPED_TRACE(path);
    const Bytes bytes = testing_support::ReadFileBytes(path);
    EXPECT_EQ(fuzzing::CompareInflateEngines(bytes), "");
    // Only a stream that declares a smaller window goes to zlib.
    const bool full_window = FirstImageDataByte(bytes) == 0x78;
    const uint64_t before = png::FastInflateFallbackCount();
    EXPECT_EQ(fuzzing::LoadRecorded(bytes, true).outcome, "loaded");
    EXPECT_EQ(png::FastInflateFallbackCount() - before, full_window ? 0u : 1u);
    small_windows += full_window ? 0 : 1;
    ++files;
  }
  EXPECT_GT(files, 20);
  EXPECT_LT(small_windows, 5);
}

TEST(IdatInflater, CorpusAndFuzzInputsDecodeAsWithZlib) {
  REQUIRE_FAST_ENGINE();
  REQUIRE_SHARED_DIR("corpus/fuzz_seeds");
  std::vector<std::string> folders = {"corpus/testpngs"};
  for (const auto& entry :
       std::filesystem::directory_iterator(testing_support::SharedDir() + "/corpus/fuzz_seeds")) {
    if (entry.is_directory())
      folders.push_back("corpus/fuzz_seeds/" + entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  int files = 0;
  for (const std::string& folder : folders) {
    for (const std::string& path : testing_support::ListFiles(folder, "")) {
      ExpectEnginesAgree(testing_support::ReadFileBytes(path), path);
      ++files;
    }
  }
  EXPECT_GT(files, 1000);
}

}  // namespace
