// Conformance: every valid PngSuite file is decoded by the codec and,
// independently, by libpng (no gamma transform, one sample per byte, 16-bit
// samples reduced to their high byte); after the codec's documented mapping
// (gamma tables, grey ramp, 2-bit grey x 5, palette colour table) every pixel
// of the store, the colour table and the alpha plane must agree. Broken files
// must fail with an error of the family, never worse.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "png/chunks/ihdr_chunk.h"
#include "png/crc.h"
#include "png/image.h"
#include "support/png_builder.h"
#include "support/shared_data.h"
#include "tests/png/codec/decode/decode_fixture.h"

#include <png.h>

namespace png {
namespace {

using decode_testing::Bytes;

std::string BaseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

bool IsFamilyError(const platform::Exception& e) {
  const std::string name = e.ClassName();
  return name.rfind("EPng", 0) == 0 || name.rfind("EPNG", 0) == 0;
}

// The outcome of loading with the codec: empty on success, else the error.
std::string LoadWithCodec(const Bytes& file, std::unique_ptr<TPNGObject>& image) {
  image = std::make_unique<TPNGObject>();
  platform::TMemoryStream stream(file);
  try {
    image->LoadFromStream(stream);
  } catch (const platform::Exception& e) {
    return e.ClassName() + (IsFamilyError(e) ? "" : " (not of the family)");
  }
  return {};
}

struct Oracle {
  std::string error;  // empty when libpng decoded the whole file
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<Bytes> rows;  // one byte per sample
  std::vector<png_color> palette;
};

struct ReadState {
  const Bytes* data;
  size_t at;
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (count > state->data->size() - state->at) png_error(png, "unexpected end of file");
  std::memcpy(out, state->data->data() + state->at, count);
  state->at += count;
}

void OnError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  std::longjmp(png_jmpbuf(png), 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Every object that outlives the longjmp is made before setjmp.
Oracle ReadWithLibpng(const Bytes& file) {
  Oracle oracle;
  ReadState state{&file, 0};
  std::vector<png_bytep> pointers;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &oracle.error, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (oracle.error.empty()) oracle.error = "libpng failed";
    return oracle;
  }
  png_set_read_fn(png, &state, ReadBytes);
  png_read_info(png, info);
  oracle.width = png_get_image_width(png, info);
  oracle.height = png_get_image_height(png, info);
  oracle.bit_depth = png_get_bit_depth(png, info);
  oracle.color_type = png_get_color_type(png, info);
  png_colorp entries = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &entries, &count) != 0)
    oracle.palette.assign(entries, entries + count);
  png_set_packing(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  oracle.rows.assign(oracle.height, Bytes(png_get_rowbytes(png, info)));
  for (Bytes& row : oracle.rows) pointers.push_back(row.data());
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return oracle;
}

// The gamma tables in force when the first PLTE and the first IDAT are read:
// a gAMA chunk with a 4-byte non-zero value rebuilds GammaLookup as
// round(255 x (i / 255) ^ (1 / (gamma x 2.2))), in extended precision.
struct GammaInForce {
  std::array<uint8_t, 256> at_palette{};
  std::array<uint8_t, 256> at_image_data{};
};

GammaInForce GammaTables(const Bytes& file) {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  GammaInForce result{table, table};
  bool palette_seen = false;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = LoadBigEndian32(file.data() + at);
    const std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    if (length > file.size() - at - 12) break;
    const uint8_t* payload = file.data() + at + 8;
    if (type == "gAMA" && length == 4 && LoadBigEndian32(payload) != 0) {
      const long double x = 1.0L / ((LoadBigEndian32(payload) / 100000.0L) * 2.2L);
      for (int i = 0; i < 256; ++i) {
        const long double base = i / 255.0L;
        const long double power = base == 0 ? 0.0L : std::exp(x * std::log(base));
        table[i] = static_cast<uint8_t>(std::nearbyint(power * 255.0L));
      }
    }
    if (type == "PLTE" && !palette_seen) {
      palette_seen = true;
      result.at_palette = table;
    }
    if (type == "IDAT") {
      result.at_image_data = table;
      if (!palette_seen) result.at_palette = table;
      break;
    }
    at += 12 + length;
  }
  return result;
}

struct Rgb {
  uint8_t red, green, blue;
};

// The colour table the store must carry.
std::array<Rgb, 256> ExpectedColourTable(const Oracle& o, const GammaInForce& gamma) {
  std::array<Rgb, 256> table{};
  for (size_t i = 0; i < o.palette.size() && i < 256; ++i) {
    const auto& g = gamma.at_palette;
    table[i] = {g[o.palette[i].red], g[o.palette[i].green], g[o.palette[i].blue]};
  }
  if (o.color_type == 0 || o.color_type == 4) {
    const uint32_t entries = o.bit_depth == 1 ? 2 : o.bit_depth <= 4 ? 16 : 256;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t level = gamma.at_image_data[i * 255 / (entries - 1)];
      table[i] = {level, level, level};
    }
  }
  return table;
}

// Compares the whole store with libpng's samples; returns the first
// difference, or an empty text.
std::string CompareStore(const TPNGObject& image, const Oracle& o, const GammaInForce& gamma) {
  const TChunkIHDR& header = image.HeaderChunk();
  if (header.HeaderFields.Width != o.width || header.HeaderFields.Height != o.height) {
    return "size differs";
  }
  const auto& g = gamma.at_image_data;
  const int channels = decode_testing::Channels(static_cast<uint8_t>(o.color_type));
  const uint32_t bits = header.BitmapDescription.bmiHeader.biBitCount;
  const bool truecolour = o.color_type == 2 || o.color_type == 6;
  const bool alpha = o.color_type == 4 || o.color_type == 6;
  for (uint32_t y = 0; y < o.height; ++y) {
    const uint8_t* s = o.rows[y].data();
    const uint8_t* store = image.RowPointer(static_cast<int32_t>(y));
    const uint8_t* alpha_row = alpha ? header.AlphaPlane.get() + size_t{y} * o.width : nullptr;
    for (uint32_t x = 0; x < o.width; ++x, s += channels) {
      if (truecolour) {
        const uint8_t* p = store + 3 * size_t{x};
        if (p[0] != g[s[2]] || p[1] != g[s[1]] || p[2] != g[s[0]]) {
          return "colour at " + std::to_string(x) + "," + std::to_string(y);
        }
      } else {
        const uint8_t stored = bits == 1   ? (store[x / 8] >> (7 - x % 8)) & 1
                               : bits == 4 ? (x % 2 == 0 ? store[x / 2] >> 4 : store[x / 2] & 15)
                                           : store[x];
        // libpng gives the high byte of 16-bit samples, as the store keeps.
        const uint8_t expected =
            o.bit_depth == 2 && o.color_type == 0 ? static_cast<uint8_t>(s[0] * 5) : s[0];
        if (stored != expected) return "index at " + std::to_string(x) + "," + std::to_string(y);
      }
      if (alpha && alpha_row[x] != s[channels - 1]) {
        return "alpha at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  const auto table = ExpectedColourTable(o, gamma);
  for (size_t i = 0; i < 256; ++i) {
    const platform::RGBQUAD& e = header.BitmapDescription.bmiColors[i];
    if (e.rgbRed != table[i].red || e.rgbGreen != table[i].green || e.rgbBlue != table[i].blue ||
        e.rgbReserved != 0) {
      return "colour table entry " + std::to_string(i);
    }
  }
  return {};
}

// Valid files that the codec is allowed to treat differently, with the reason.
const std::map<std::string, std::string> kKnownDifferences = {};

TEST(ConformanceTest, PngSuiteMatchesLibpng) {
  REQUIRE_SHARED_DIR("pngsuite");
  const auto files = testing_support::ListFiles("pngsuite");
  ASSERT_FALSE(files.empty());
  int compared = 0;
  for (const std::string& path : files) {
    const std::string name = BaseName(path);
    if (name[0] == 'x') continue;
    SCOPED_TRACE(name);
    const Bytes file = testing_support::ReadFileBytes(path);
    std::unique_ptr<TPNGObject> image;
    const std::string ours = LoadWithCodec(file, image);
    const Oracle oracle = ReadWithLibpng(file);
    const auto known = kKnownDifferences.find(name);
    if (known != kKnownDifferences.end()) {
      std::cout << "  " << name << ": " << known->second << "\n";
      continue;
    }
    ASSERT_EQ(oracle.error, "") << "libpng refuses a file the codec should accept";
    ASSERT_EQ(ours, "") << "the codec refuses a valid file";
    EXPECT_EQ(CompareStore(*image, oracle, GammaTables(file)), "");
    ++compared;
  }
  EXPECT_GT(compared, 150);
}

// Files outside the suite: whenever both decoders accept a file, the
// pixels agree; every file the codec refuses fails with a family error.
TEST(ConformanceTest, CorpusNeverCrashesAndAgreesWhereBothDecode) {
  REQUIRE_SHARED_DIR("corpus");
  const char* kFolders[] = {"real",
                            "testpngs/libpng-pngsuite",
                            "testpngs/libpng-pngsuite/interlaced",
                            "testpngs/libpng-testpngs",
                            "testpngs/libpng-testpngs/badpal",
                            "testpngs/libpng-testpngs/png-3",
                            "testpngs/image-png-sbit",
                            "testpngs/image-png-animated",
                            "testpngs/image-png-pngsuite-extra",
                            "testpngs/image-png-text_chunk_examples",
                            "testpngs/spng-misc",
                            "testpngs/wuffs-artificial-png",
                            "fuzz_seeds/go-fuzz-png",
                            "fuzz_seeds/image-png-bugfixes",
                            "fuzz_seeds/image-png-fuzz-decode",
                            "fuzz_seeds/image-png-fuzz-decode-crcfixed",
                            "fuzz_seeds/image-png-fuzz-regressions",
                            "fuzz_seeds/image-png-fuzz-regressions-crcfixed",
                            "fuzz_seeds/libpng-crashers",
                            "fuzz_seeds/pillow",
                            "fuzz_seeds/spng-crashers",
                            "fuzz_seeds/wuffs"};
  int both = 0;
  for (const char* folder : kFolders) {
    for (const std::string& path :
         testing_support::ListFiles(std::string("corpus/") + folder, "")) {
      SCOPED_TRACE(path.substr(path.find("corpus/")));
      const Bytes file = testing_support::ReadFileBytes(path);
      std::unique_ptr<TPNGObject> image;
      const std::string ours = LoadWithCodec(file, image);
      EXPECT_EQ(ours.find("not of the family"), std::string::npos) << ours;
      if (!ours.empty()) continue;
      const Oracle oracle = ReadWithLibpng(file);
      if (!oracle.error.empty()) continue;
      EXPECT_EQ(CompareStore(*image, oracle, GammaTables(file)), "");
      ++both;
    }
  }
  EXPECT_GT(both, 0);
}

// What each broken suite file is refused with.
const std::map<std::string, std::string> kBrokenFileErrors = {
    {"xc1n0g08.png", "EPngInvalidIHDR"},        // colour type 1: no row routine
    {"xc9n2c08.png", "EPngInvalidIHDR"},        // colour type 9
    {"xcrn0g04.png", "EPNGInvalidFileHeader"},  // signature with a CR added
    {"xcsn0g01.png", "EPngInvalidCRC"},         // IDAT CRC
    {"xd0n2c08.png", "EPngInvalidIHDR"},        // bit depth 0
    {"xd3n2c08.png", "EPngInvalidIHDR"},        // bit depth 3
    {"xd9n2c08.png", "EPngInvalidIHDR"},        // bit depth 99
    {"xdtn0g01.png", "EPNGNoImageData"},        // no IDAT
    {"xhdn0g08.png", "EPngInvalidCRC"},         // IHDR CRC
    {"xlfn0g04.png", "EPNGInvalidFileHeader"},  // signature with an LF added
    {"xs1n0g01.png", "EPNGInvalidFileHeader"}, {"xs2n0g01.png", "EPNGInvalidFileHeader"},
    {"xs4n0g01.png", "EPNGInvalidFileHeader"}, {"xs7n0g01.png", "EPNGInvalidFileHeader"},
};

TEST(ConformanceTest, BrokenSuiteFilesFailWithFamilyErrors) {
  REQUIRE_SHARED_DIR("pngsuite");
  int broken = 0;
  for (const std::string& path : testing_support::ListFiles("pngsuite")) {
    const std::string name = BaseName(path);
    if (name[0] != 'x') continue;
    std::unique_ptr<TPNGObject> image;
    const std::string ours = LoadWithCodec(testing_support::ReadFileBytes(path), image);
    const auto expected = kBrokenFileErrors.find(name);
    if (expected != kBrokenFileErrors.end()) {
      EXPECT_EQ(ours, expected->second) << name;
    } else {
      EXPECT_NE(ours, "") << name << " loaded";
      EXPECT_EQ(ours.find("not of the family"), std::string::npos) << name << ": " << ours;
    }
    ++broken;
  }
  EXPECT_GE(broken, 14);
}

}  // namespace
}  // namespace png
