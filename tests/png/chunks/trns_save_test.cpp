// A grey or RGB colour key on save: the file keys the pixels that the loaded
// image draws as keyed, whatever the store did to the samples (2-bit levels
// x 5, 16-bit high bytes, gamma), and the chunk keeps the key as it was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "png/chunks/trns_chunk.h"
#include "png/image.h"
#include "support/shared_data.h"
#include "tests/png/codec/encode/encoded_png.h"
#include "tests/png/render/render_fixture.h"

namespace {

using render_testing::Bytes;
using render_testing::Gama;
using render_testing::Hex;
using render_testing::Png;
using render_testing::RGB;
using render_testing::Target;
using render_testing::Trns;
using render_testing::operator+;

// Row by row, whether the background shows through each pixel: drawn on two
// backgrounds, a keyed pixel takes each one's colour.
std::vector<bool> DrawnKeyed(png::TPNGObject& image) {
  const int32_t width = image.GetWidth(), height = image.GetHeight();
  Target dark(width, height, RGB(1, 2, 3));
  Target light(width, height, RGB(250, 251, 252));
  dark.DrawAt(image, 0, 0);
  light.DrawAt(image, 0, 0);
  const auto a = dark.All(), b = light.All();
  std::vector<bool> keyed;
  for (size_t i = 0; i < a.size(); ++i) keyed.push_back(a[i] != b[i]);
  return keyed;
}

size_t Count(const std::vector<bool>& keyed) {
  return static_cast<size_t>(std::count(keyed.begin(), keyed.end(), true));
}

// Row by row, whether a pixel's samples equal the file's tRNS key, as an
// independent reader sees the file.
std::vector<bool> FileKeyed(const Bytes& file) {
  const encode_testing::LibpngResult decoded = encode_testing::LibpngDecode(file);
  EXPECT_TRUE(decoded.ok) << decoded.error;
  Bytes key;
  for (const auto& chunk : encode_testing::ParseChunks(file)) {
    if (chunk.type == "tRNS") key = chunk.data;
  }
  const size_t channels = decoded.color_type == 2 ? 3 : 1;
  EXPECT_EQ(key.size(), 2 * channels);
  std::vector<bool> keyed;
  if (!decoded.ok || key.size() != 2 * channels) return keyed;
  const auto depth = static_cast<uint32_t>(decoded.bit_depth);
  for (const Bytes& row : decoded.rows) {
    for (uint32_t x = 0; x < decoded.width; ++x) {
      bool equal = true;
      for (size_t c = 0; c < channels; ++c) {
        const size_t i = x * channels + c;
        uint32_t sample;
        if (depth == 16) {
          sample = (uint32_t{row[2 * i]} << 8) | row[2 * i + 1];
        } else {
          const size_t bit = i * depth;
          sample = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        }
        equal = equal && sample == ((uint32_t{key[2 * c]} << 8) | key[2 * c + 1]);
      }
      keyed.push_back(equal);
    }
  }
  return keyed;
}

// Loads the file, saves it, and checks that the save changed nothing the
// image draws, that the saved copy draws the same pixels as keyed, and that
// the saved file keys saved_keyed of them. Returns the saved bytes.
Bytes ExpectKeyRoundTrip(const Bytes& file, size_t saved_keyed) {
  auto image = render_testing::Load(file);
  const auto* trns = image->ChunkList.FirstOfClass<png::TChunktRNS>();
  EXPECT_NE(trns, nullptr);
  if (!trns) return {};
  const std::vector<bool> keyed = DrawnKeyed(*image);
  const Bytes payload(trns->Payload(), trns->Payload() + trns->PayloadSize());
  const auto table = trns->AlphaTable;

  const Bytes saved = encode_testing::Save(*image);
  EXPECT_EQ(DrawnKeyed(*image), keyed) << "the save changed what the image draws";
  EXPECT_EQ(Bytes(trns->Payload(), trns->Payload() + trns->PayloadSize()), payload);
  EXPECT_EQ(trns->AlphaTable, table);
  auto copy = render_testing::Load(saved);
  EXPECT_EQ(DrawnKeyed(*copy), keyed) << "the saved copy draws other pixels as keyed";
  const std::vector<bool> in_file = FileKeyed(saved);
  EXPECT_EQ(Count(in_file), saved_keyed);
  if (in_file.size() == keyed.size()) {
    for (size_t i = 0; i < keyed.size(); ++i) {
      EXPECT_TRUE(keyed[i] || !in_file[i]) << "pixel " << i << " keyed in the file only";
    }
  }
  return saved;
}

TEST(TransparencyChunkSave, TwoBitGreyKeyFollowsTheLevelsIntoFourBits) {
  // Levels 0 to 3 with key 1: the pixel of level 1 is keyed before the save,
  // after it, and in the saved copy (whose levels are 0, 5, 10, 15).
  const Bytes file = Png(4, 1, 2, 0, Trns({0, 1}), {{0x1B}});
  auto image = render_testing::Load(file);
  const auto drawn = [](png::TPNGObject& im) {
    Target target(4, 1, RGB(0, 0, 0));
    target.DrawAt(im, 0, 0);
    std::string text;
    for (auto c : target.All()) text += (text.empty() ? "" : " ") + Hex(c);
    return text;
  };
  EXPECT_EQ(drawn(*image), "000000 000000 AAAAAA FFFFFF");
  const Bytes saved = ExpectKeyRoundTrip(file, 1);
  encode_testing::Save(*image);
  EXPECT_EQ(drawn(*image), "000000 000000 AAAAAA FFFFFF");
  auto copy = render_testing::Load(saved);
  EXPECT_EQ(drawn(*copy), "000000 000000 AAAAAA FFFFFF");
  for (const auto& chunk : encode_testing::ParseChunks(saved)) {
    if (chunk.type == "tRNS") {
      EXPECT_EQ(chunk.data, (Bytes{0, 5}));
    }
  }
}

TEST(TransparencyChunkSave, RgbKeyGoesThroughTheInverseGammaTable) {
  // At gamma 1.0 levels 254 and 255 both decode to 255, so both pixels of the
  // key (254, 1, 128) and its neighbour (255, 1, 128) are drawn as keyed; the
  // saved samples and the saved key both become what 255 maps back to.
  const std::vector<Bytes> rows8 = {{254, 1, 128, 255, 1, 128, 254, 2, 128, 0, 0, 0},
                                    {253, 1, 128, 254, 1, 127, 254, 1, 129, 255, 255, 255}};
  std::vector<Bytes> rows16;
  for (const Bytes& row : rows8) {
    Bytes wide;
    for (size_t i = 0; i < row.size(); ++i) wide.insert(wide.end(), {row[i], uint8_t(i * 37)});
    rows16.push_back(wide);
  }
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"8-bit", Png(4, 2, 8, 2, Gama(100000) + Trns({0, 254, 0, 1, 0, 128}), rows8)},
      {"16-bit", Png(4, 2, 16, 2, Gama(100000) + Trns({254, 7, 1, 9, 128, 3}), rows16)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto image = render_testing::Load(c.file);
    const std::vector<bool> keyed = DrawnKeyed(*image);
    ASSERT_TRUE(keyed[0] && keyed[1]);
    ExpectKeyRoundTrip(c.file, Count(keyed));
  }
}

TEST(TransparencyChunkSave, PngSuiteKeysSurviveTheSave) {
  REQUIRE_SHARED_DIR("pngsuite");
  const struct {
    const char* name;
    size_t saved_keyed;
  } kCases[] = {
      // 16-bit grey: the 453 samples FFFF. At gamma 1.0 one more pixel, of
      // level FE, draws in the same grey and so is drawn as keyed too; a file
      // key names one level only.
      {"tbwn0g16.png", 453},
      // 8-bit RGB with gAMA: every pixel drawn as keyed.
      {"tbrn2c08.png", 0},
      // 16-bit RGB with gAMA.
      {"tbbn2c16.png", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file =
        testing_support::ReadFileBytes(testing_support::SharedDir() + "/pngsuite/" + c.name);
    auto image = render_testing::Load(file);
    const size_t drawn = Count(DrawnKeyed(*image));
    ASSERT_GT(drawn, 0u);
    ExpectKeyRoundTrip(file, c.saved_keyed != 0 ? c.saved_keyed : drawn);
  }
}

}  // namespace
