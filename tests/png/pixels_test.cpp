// Pixels in, pixels out: decoding to RGBA/RGB against the reference model of
// libpng's samples, encoding from buffers read back by libpng, and the
// borrowed-bytes stream.
#include "png/pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/memory_view_stream.h"
#include "png/image.h"
#include "support/reference_canvas.h"
#include "support/shared_data.h"

#include <png.h>

namespace {

using testing_support::Bytes;

Bytes ReadFile(const std::string& path) {
  // Binary mode matters on Windows, where text mode would alter line-end bytes. A file that cannot
  // be opened gives an empty result, not an error.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The decoded pixels, or the exception's class name.
struct Outcome {
  // Empty means the decode succeeded; pixels hold a result only in that case.
  std::string error;
  png::PixelBuffer pixels;
};

Outcome Decode(const Bytes& file, png::PixelFormat format) {
  Outcome o;
  try {
    // The assignment happens only when the decoder returns, so after an exception the buffer is
    // still the default one. A std::invalid_argument is not caught below and reaches the test.
    o.pixels = png::DecodePngMemory(file.data(), file.size(), format);
  } catch (const platform::Exception& e) {
    o.error = e.ClassName();
  }
  return o;
}

// Describes the first differing byte, or returns an empty string when the buffers match. With 4
// channels and width 3, byte 17 belongs to pixel 17 / 4 = 4, which is column 1 of row 1, and to
// channel 17 % 4 = 1. The size check comes first so that both buffers can be indexed with the same
// i.
std::string FirstDifference(const Bytes& want, const Bytes& got, size_t channels, uint32_t width) {
  if (want.size() != got.size())
    return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == got[i]) continue;
    const size_t pixel = i / channels;
    return "pixel (" + std::to_string(pixel % width) + "," + std::to_string(pixel / width) +
           ") channel " + std::to_string(i % channels) + ": got " + std::to_string(got[i]) +
           " want " + std::to_string(want[i]);
  }
  return "";
}

std::vector<std::string> ValidSuiteFiles() {
  std::vector<std::string> files;
  for (const std::string& path : testing_support::ListFiles("pngsuite")) {
    // PngSuite gives its deliberately corrupt files names that start with x; they are left out
    // here, while the reference-model test includes them.
    if (std::filesystem::path(path).filename().string()[0] != 'x') files.push_back(path);
  }
  return files;
}

TEST(PixelsTest, DecodedRgbaAndRgbMatchTheReferenceModelOnEveryFile) {
  REQUIRE_SHARED_DIR("pngsuite");
  REQUIRE_SHARED_DIR("corpus/testpngs");
  std::vector<std::string> files = testing_support::ListFiles("pngsuite");
  for (const std::string& path : testing_support::ListFiles("corpus/testpngs")) {
    files.push_back(path);
  }
  int compared = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const Bytes file = ReadFile(path);
    const testing_support::ExpectedRgba want = testing_support::ComputeExpectedRgba(file);
    // Decoding runs before the check for a known reference, so files that libpng refuses still go
    // through the decoder, though its result is not compared.
    const Outcome rgba = Decode(file, png::PixelFormat::RGBA8);
    if (!want.known) continue;  // libpng refuses it: nothing to compare with
    if (want.must_fail) {
      // For these files success is the error: an index beyond the palette must be reported and not
      // turned into some colour.
      EXPECT_FALSE(rgba.error.empty()) << "decoded although an index has no palette entry";
      continue;
    }
    if (!rgba.error.empty()) {
      // A non-fatal failure, so the remaining files are still compared.
      ADD_FAILURE() << "decode failed with " << rgba.error;
      continue;
    }
    // Sizes have to agree before the pixels are compared, because the difference text computes its
    // coordinates from the expected width.
    ASSERT_EQ(rgba.pixels.Width, want.width);
    ASSERT_EQ(rgba.pixels.Height, want.height);
    EXPECT_EQ(FirstDifference(want.rgba, rgba.pixels.Pixels, 4, want.width), "");
    // RGB is the same colours without the alpha byte.
    const Outcome rgb = Decode(file, png::PixelFormat::RGB8);
    ASSERT_TRUE(rgb.error.empty()) << rgb.error;
    Bytes want_rgb;
    // Takes bytes i to i + 2 of each group of four and drops the alpha: 10, 20, 30, 255 becomes
    // 10, 20, 30.
    for (size_t i = 0; i < want.rgba.size(); i += 4) {
      want_rgb.insert(want_rgb.end(), want.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                      want.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    EXPECT_EQ(FirstDifference(want_rgb, rgb.pixels.Pixels, 3, want.width), "");
    ++compared;
  }
  // Files are skipped in several places above, so the count guards against a run that passes
  // because hardly anything was compared.
  EXPECT_GT(compared, 150);
}

// libpng's reading of a PNG as 8-bit samples of its own format (no gamma).
struct LibpngImage {
  // Set as the last step of reading; while it is false the other fields carry no result.
  bool ok = false;
  uint32_t width = 0, height = 0;
  int color_type = 0, channels = 0;
  Bytes samples;  // rows top first, no padding
  Bytes palette;  // RGB triples
  Bytes palette_alpha;
};

LibpngImage ReadWithLibpng(const Bytes& file) {
  LibpngImage out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A first check through the simplified API: input it refuses gives an image with ok still false.
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
  png_image_free(&image);
  // The simplified API converts; the plain one gives the file's own samples.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The read position for the callback below, which receives a pointer to it through libpng's I/O
  // pointer.
  struct Source {
    const Bytes* file;
    size_t at;
  } source{&file, 0};
  // libpng reports errors by jumping back to this point, so it must be set before the first call
  // that reads. The jump frees the read structures and returns a new, empty image in place of a
  // half-filled one.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return LibpngImage{};
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    // Comparing with the bytes left, not adding n to the position, cannot overflow, since the
    // position never passes the file size.
    if (n > s->file->size() - s->at) png_error(p, "short");
    std::memcpy(data, s->file->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.color_type = png_get_color_type(png, info);
  // Makes libpng merge the Adam7 passes into whole rows. It has to be called before
  // png_read_update_info, which settles the output layout.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Channels and row size are asked for after the update, so they describe the rows libpng will
  // really deliver.
  out.channels = png_get_channels(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  out.samples.resize(row_bytes * out.height);
  std::vector<png_bytep> rows(out.height);
  // The row pointers point into the samples buffer, which must not be resized until the read is
  // finished.
  for (uint32_t y = 0; y < out.height; ++y) rows[y] = out.samples.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count)) {
    // The palette belongs to the info structure, so its entries are copied before that structure
    // is destroyed below.
    for (int i = 0; i < count; ++i) {
      out.palette.insert(out.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    }
  }
  png_bytep alpha = nullptr;
  int alpha_count = 0;
  if (png_get_tRNS(png, info, &alpha, &alpha_count, nullptr)) {
    // The list may be shorter than the palette; it is kept at the length stored in the file.
    out.palette_alpha.assign(alpha, alpha + alpha_count);
  }
  // Reads on to IEND, so an error in the chunks after the pixels also makes this function fail.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  out.ok = true;
  return out;
}

TEST(PixelsTest, RgbaOfEverySuiteFileSurvivesEncodingAsLibpngReadsIt) {
  REQUIRE_SHARED_DIR("pngsuite");
  int round_trips = 0;
  for (const std::string& path : ValidSuiteFiles()) {
    SCOPED_TRACE(path);
    const Bytes file = ReadFile(path);
    const Outcome decoded = Decode(file, png::PixelFormat::RGBA8);
    if (!decoded.error.empty()) continue;  // files the codec refuses are covered elsewhere
    for (const bool interlace : {false, true}) {
      png::PixelSource source;
      // The source just points at the decoded pixels and owns nothing, so the decoded buffer has
      // to stay alive through each encode.
      source.Pixels = decoded.pixels.Pixels.data();
      source.Width = decoded.pixels.Width;
      source.Height = decoded.pixels.Height;
      source.Format = png::PixelFormat::RGBA8;
      png::EncodeOptions options;
      options.Interlace = interlace;
      const LibpngImage back = ReadWithLibpng(png::EncodePngMemory(source, options));
      ASSERT_TRUE(back.ok);
      EXPECT_EQ(back.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
      // All four channels are compared, so the colour under fully transparent pixels must survive
      // too.
      EXPECT_EQ(FirstDifference(decoded.pixels.Pixels, back.samples, 4, source.Width), "");
      // And our own decoder reads the copy back unchanged.
      const Outcome ours = Decode(png::EncodePngMemory(source, options), png::PixelFormat::RGBA8);
      ASSERT_TRUE(ours.error.empty()) << ours.error;
      EXPECT_EQ(ours.pixels.Pixels, decoded.pixels.Pixels);
    }
    ++round_trips;
  }
  // Refused files are skipped above; this lower bound keeps the test from passing on an almost
  // empty set.
  EXPECT_GT(round_trips, 150);
}

TEST(PixelsTest, EveryBufferFormatEncodesAsLibpngReadsIt) {
  const uint32_t w = 13, h = 7;  // odd sizes exercise row ends and Adam7's small passes
  Bytes grey(w * h), rgb(w * h * 3), rgba(w * h * 4), indices(w * h);
  for (uint32_t i = 0; i < w * h; ++i) {
    // The product wraps at 256, which gives uneven steps: pixel 6 is 222 and pixel 7 is 259 - 256
    // = 3.
    grey[i] = static_cast<uint8_t>(i * 37);
    // Indices stay between 0 and 4, so each has an entry in the five-colour palette.
    indices[i] = static_cast<uint8_t>(i % 5);
    for (uint32_t c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>(i * 11 + c * 90);
    for (uint32_t c = 0; c < 4; ++c) rgba[i * 4 + c] = static_cast<uint8_t>(i * 7 + c * 60);
  }
  const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50};
  // Three alpha values for five colours: PNG treats entries beyond the tRNS list as opaque, so the
  // encoder may store a shorter list.
  const Bytes palette_alpha = {0, 128, 255};
  struct Case {
    png::PixelFormat format;
    const Bytes* pixels;
    int color_type;
  };
  const Case cases[] = {{png::PixelFormat::Grey8, &grey, PNG_COLOR_TYPE_GRAY},
                        {png::PixelFormat::RGB8, &rgb, PNG_COLOR_TYPE_RGB},
                        {png::PixelFormat::RGBA8, &rgba, PNG_COLOR_TYPE_RGB_ALPHA},
                        {png::PixelFormat::Palette8, &indices, PNG_COLOR_TYPE_PALETTE}};
  for (const Case& c : cases) {
    // Filtering is undone on reading, so both settings must give back the same samples.
    for (const uint8_t filters : {uint8_t{1}, uint8_t{31}}) {
      SCOPED_TRACE(static_cast<int>(c.format));
      png::PixelSource source;
      source.Pixels = c.pixels->data();
      source.Width = w;
      source.Height = h;
      source.Format = c.format;
      // The palette is supplied for every format, although just the Palette8 case checks for it;
      // the other formats must still return their own samples and colour type.
      source.Palette = palette.data();
      source.PaletteSize = 5;
      source.PaletteAlpha = palette_alpha.data();
      source.PaletteAlphaSize = 3;
      png::EncodeOptions options;
      options.Filters = filters;
      options.Level = 9;
      const Bytes file = png::EncodePngMemory(source, options);
      const LibpngImage back = ReadWithLibpng(file);
      ASSERT_TRUE(back.ok);
      EXPECT_EQ(back.color_type, c.color_type);
      // A direct comparison works because both sides hold 8-bit samples with no padding between
      // rows.
      EXPECT_EQ(back.samples, *c.pixels);
      if (c.format == png::PixelFormat::Palette8) {
        EXPECT_EQ(back.palette, palette);
        EXPECT_EQ(back.palette_alpha, palette_alpha);
        // Decoded as RGBA: each index's colour and tRNS alpha.
        const png::PixelBuffer decoded = png::DecodePngMemory(file.data(), file.size());
        // Bytes 4 to 7 are the second pixel. Its index is 1, which selects the second palette
        // triple 0, 255, 0 and the second alpha value 128.
        EXPECT_EQ(Bytes(decoded.Pixels.begin() + 4, decoded.Pixels.begin() + 8),
                  (Bytes{0, 255, 0, 128}));
      }
    }
  }
}

TEST(PixelsTest, RowsWithPaddingAreReadThroughTheStride) {
  const uint8_t pixels[] = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99};  // 3 x 2 grey, stride 5
  png::PixelSource source;
  source.Pixels = pixels;
  source.Width = 3;
  source.Height = 2;
  source.Format = png::PixelFormat::Grey8;
  // Row 1 starts at byte 5, where the 4 is. Had the stride been taken as the width, row 1 would
  // start with the padding value 99.
  source.Stride = 5;
  const Bytes file = png::EncodePngMemory(source);
  const png::PixelBuffer back =
      png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::RGB8);
  // Each grey sample comes back as three equal channels, and no 99 may appear.
  EXPECT_EQ(back.Pixels, (Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}));
}

TEST(PixelsTest, BadInputRaisesTheFamilysErrorsAndBadArgumentsInvalidArgument) {
  // Twelve bytes are more than the 8-byte signature, so it is the content that is refused and not
  // a short read.
  const Bytes not_png = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0, 0, 0};
  EXPECT_THROW(png::DecodePngMemory(not_png.data(), not_png.size()), png::EPNGInvalidFileHeader);
  EXPECT_THROW(png::DecodePngFile("no/such/file.png"), platform::EFOpenError);
  // Grey8 is accepted for encoding but not as a decoding target. The same bytes raised a header
  // error above, so the format is checked before the data.
  EXPECT_THROW(png::DecodePngMemory(not_png.data(), not_png.size(), png::PixelFormat::Grey8),
               std::invalid_argument);

  // Serves first as palette index 7 and later as the start of an RGBA pixel.
  const uint8_t pixel[4] = {7, 7, 7, 7};
  png::PixelSource source;
  source.Pixels = pixel;
  source.Width = 1;
  source.Height = 1;
  source.Format = png::PixelFormat::Palette8;
  EXPECT_THROW(png::EncodePngMemory(source), png::EPNGInvalidPalette);  // no palette given
  const uint8_t colours[3] = {1, 2, 3};
  source.Palette = colours;
  source.PaletteSize = 1;
  // One colour makes index 0 the sole valid one, so 7 is out of range.
  EXPECT_THROW(png::EncodePngMemory(source), png::EPngError);  // index 7 has no entry
  // A refused source leaves the image it was written into as it was.
  png::TPNGObject image;
  const uint8_t grey = 9;
  png::PixelSource kept;
  kept.Pixels = &grey;
  kept.Width = 1;
  kept.Height = 1;
  kept.Format = png::PixelFormat::Grey8;
  png::WritePixels(image, kept);
  // The palette source is still the invalid one from above. It must be refused before the image is
  // touched, and the read below still finds the grey value 9.
  EXPECT_THROW(png::WritePixels(image, source), png::EPngError);
  EXPECT_EQ(png::ReadPixels(image, png::PixelFormat::RGB8).Pixels, (Bytes{9, 9, 9}));
  source.Format = png::PixelFormat::RGBA8;
  // The buffer holds 4 bytes, far too few for this width, so the size has to be refused before any
  // pixel is read.
  source.Width = 70000;
  EXPECT_THROW(png::EncodePngMemory(source), png::EPNGSizeExceeds);
  source.Width = 0;
  EXPECT_THROW(png::EncodePngMemory(source), std::invalid_argument);
}

TEST(PixelsTest, ViewStreamReadsAndSeeksWithinTheCallersBytes) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  platform::TMemoryViewStream stream(bytes, sizeof bytes);
  uint8_t got[8] = {};
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(stream.Seek(3), 3);
  // Eight bytes are requested but two remain after position 3; the call returns the number
  // delivered, and the next read returns 0 at the end.
  EXPECT_EQ(stream.Read(got, 8), 2);
  EXPECT_EQ(got[0], 4);
  EXPECT_EQ(got[1], 5);
  EXPECT_EQ(stream.Read(got, 8), 0);
  EXPECT_EQ(stream.Seek(-10), 0);  // never before the start
  // The position is 0 and got starts with 4, so a write that went through would change the first
  // byte from 1 to 4.
  EXPECT_EQ(stream.Write(got, 1), 0);
  EXPECT_EQ(bytes[0], 1);  // nothing was written
}

}  // namespace
