// Pixels in, pixels out: decoding to RGBA/RGB against the reference model of
// libpng's samples, encoding from buffers read back by libpng, and the
// borrowed-bytes stream.
#include "png/pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/memory_view_stream.h"
#include "png/image.h"
#include "png/pixels_internal.h"
#include "support/png_builder.h"
#include "support/reference_canvas.h"
#include "support/shared_data.h"

#include <png.h>

namespace {

using testing_support::Bytes;

// Binary mode keeps newline translation from altering PNG bytes on platforms that have it. A path
// that cannot be opened yields an empty buffer rather than an error, so the tests see that case as
// a decode failure.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The decoded pixels, or the exception's class name.
struct Outcome {
  // Empty means the decode succeeded. When it is set, pixels is still default-constructed and must
  // not be compared.
  std::string error;
  png::PixelBuffer pixels;
};

// Catches just platform::Exception, the base of the codec's own errors, so a std::invalid_argument
// or any other exception escapes and fails the running test. It passes no options, so the samples
// are display ones, with the file's gamma applied.
Outcome Decode(const Bytes& file, png::PixelFormat format) {
  Outcome o;
  try {
    o.pixels = png::DecodePngMemory(file.data(), file.size(), format);
  } catch (const platform::Exception& e) {
    o.error = e.ClassName();
  }
  return o;
}

// Returns an empty string for equal buffers, so callers compare the result with "" and a mismatch
// prints its position. With 4 channels and width 13, index 57 is pixel 14, reported as (1,1)
// channel 1. Sizes are compared first, which keeps the loop inside both buffers, and two empty
// buffers never reach the division by width.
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

// Lists the suite without the files whose names start with x, which PngSuite reserves for
// deliberately corrupt images. Tests that want those too call ListFiles directly.
std::vector<std::string> ValidSuiteFiles() {
  std::vector<std::string> files;
  for (const std::string& path : testing_support::ListFiles("pngsuite")) {
    if (std::filesystem::path(path).filename().string()[0] != 'x') files.push_back(path);
  }
  return files;
}

// Walks both directories, corrupt suite files included, and sorts each file by what the reference
// model says: unknown, must fail, or known pixels. The model supplies RGBA, and the RGB
// expectation is derived from it.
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
    const Outcome rgba = Decode(file, png::PixelFormat::RGBA8);
    // The decode has already run here, so even a file without a reference must not raise anything
    // outside the platform::Exception family.
    if (!want.known) continue;  // libpng refuses it: nothing to compare with
    if (want.must_fail) {
      EXPECT_FALSE(rgba.error.empty()) << "decoded although an index has no palette entry";
      continue;
    }
    if (!rgba.error.empty()) {
      // ADD_FAILURE records the problem and lets the loop go on, so one run reports every file
      // that fails to decode. The ASSERT lines below end the whole test, because comparing pixels
      // of different dimensions would mean nothing.
      ADD_FAILURE() << "decode failed with " << rgba.error;
      continue;
    }
    ASSERT_EQ(rgba.pixels.Width, want.width);
    ASSERT_EQ(rgba.pixels.Height, want.height);
    EXPECT_EQ(FirstDifference(want.rgba, rgba.pixels.Pixels, 4, want.width), "");
    // RGB is the same colours without the alpha byte.
    const Outcome rgb = Decode(file, png::PixelFormat::RGB8);
    ASSERT_TRUE(rgb.error.empty()) << rgb.error;
    Bytes want_rgb;
    // Each step copies bytes i to i + 2 and passes over the alpha at i + 3.
    for (size_t i = 0; i < want.rgba.size(); i += 4) {
      want_rgb.insert(want_rgb.end(), want.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                      want.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    EXPECT_EQ(FirstDifference(want_rgb, rgb.pixels.Pixels, 3, want.width), "");
    ++compared;
  }
  // The loop skips files in several places, so without this floor the test could pass having
  // compared nothing.
  EXPECT_GT(compared, 150);
}

// libpng's reading of a PNG as 8-bit samples of its own format (no gamma).
struct LibpngImage {
  // Becomes true as the last step of a complete read; on any earlier failure the other fields hold
  // nothing usable.
  bool ok = false;
  uint32_t width = 0, height = 0;
  int color_type = 0, channels = 0;
  Bytes samples;  // rows top first, no padding
  Bytes palette;  // RGB triples
  Bytes palette_alpha;
};

// Reads in two stages. The simplified API first checks that the header is acceptable, then the
// low-level API reads the rows with no conversion set. Rows therefore keep the file's own layout,
// with 16-bit samples big-endian. Callers here pass freshly encoded 8-bit and 16-bit files, so no
// sample is packed into part of a byte.
LibpngImage ReadWithLibpng(const Bytes& file) {
  LibpngImage out;
  png_image image{};
  // libpng refuses a png_image whose version is not set, so this must come before the begin call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
  png_image_free(&image);
  // The simplified API converts; the plain one gives the file's own samples.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A read cursor over the caller's bytes. It is borrowed, so file must outlive every libpng call
  // that may read.
  struct Source {
    const Bytes* file;
    size_t at;
  } source{&file, 0};
  // libpng reports fatal errors by jumping back here, so this has to be in place before the first
  // call that reads. The second return frees the structs and hands back an image whose ok is
  // false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return LibpngImage{};
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    // The position never passes the end, so the subtraction cannot wrap, whereas adding n to the
    // position could overflow. A request beyond the data goes to png_error, which does not return.
    if (n > s->file->size() - s->at) png_error(p, "short");
    std::memcpy(data, s->file->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.color_type = png_get_color_type(png, info);
  // Has to precede png_read_update_info. It makes libpng merge the Adam7 passes, so an interlaced
  // file fills the same full-size rows as a plain one.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.channels = png_get_channels(png, info);
  // Taken after the update call, since the row size follows from the format libpng will deliver.
  // The buffer and the row pointers below both depend on it.
  const size_t row_bytes = png_get_rowbytes(png, info);
  out.samples.resize(row_bytes * out.height);
  std::vector<png_bytep> rows(out.height);
  for (uint32_t y = 0; y < out.height; ++y) rows[y] = out.samples.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_colorp colours = nullptr;
  int count = 0;
  // Returns zero for a file without PLTE, which leaves palette empty. The array belongs to libpng,
  // so its entries are copied out before the structs are destroyed.
  if (png_get_PLTE(png, info, &colours, &count)) {
    for (int i = 0; i < count; ++i) {
      out.palette.insert(out.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    }
  }
  png_bytep alpha = nullptr;
  int alpha_count = 0;
  // For a palette image the count may be smaller than the palette, since tRNS can stop early; the
  // entries it leaves out are opaque.
  if (png_get_tRNS(png, info, &alpha, &alpha_count, nullptr)) {
    out.palette_alpha.assign(alpha, alpha + alpha_count);
  }
  // Reads on to IEND, so a fatal error in the chunks after the pixels still clears the result
  // through the jump above.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  out.ok = true;
  return out;
}

// The decoded RGBA serves as both input and expected value. Whether that decode was right is the
// concern of the reference test above; here the encoder must lose nothing, judged first by libpng
// and then by this decoder.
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
      // The source borrows the decoded buffer, so decoded has to stay alive and unchanged through
      // both encodes.
      source.Pixels = decoded.pixels.Pixels.data();
      source.Width = decoded.pixels.Width;
      source.Height = decoded.pixels.Height;
      source.Format = png::PixelFormat::RGBA8;
      png::EncodeOptions options;
      options.Interlace = interlace;
      const LibpngImage back = ReadWithLibpng(png::EncodePngMemory(source, options));
      ASSERT_TRUE(back.ok);
      EXPECT_EQ(back.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
      EXPECT_EQ(FirstDifference(decoded.pixels.Pixels, back.samples, 4, source.Width), "");
      // And our own decoder reads the copy back unchanged.
      const Outcome ours = Decode(png::EncodePngMemory(source, options), png::PixelFormat::RGBA8);
      ASSERT_TRUE(ours.error.empty()) << ours.error;
      // Plain equality holds although this decode uses display samples, because an encoded file
      // carries no gAMA and so nothing is corrected a second time.
      EXPECT_EQ(ours.pixels.Pixels, decoded.pixels.Pixels);
    }
    // Counts files, not encodings: one step after both the plain and the interlaced copy have been
    // checked.
    ++round_trips;
  }
  EXPECT_GT(round_trips, 150);
}

TEST(PixelsTest, EveryBufferFormatEncodesAsLibpngReadsIt) {
  // At 13 x 7 the Adam7 passes are 2x1, 2x1, 4x1, 3x2, 7x2, 6x4 and 13x3 pixels, which add up to
  // all 91. No pass is empty, and several are one row high.
  const uint32_t w = 13, h = 7;  // odd sizes exercise row ends and Adam7's small passes
  Bytes grey(w * h), rgb(w * h * 3), rgba(w * h * 4), indices(w * h);
  for (uint32_t i = 0; i < w * h; ++i) {
    // The products wrap modulo 256 on purpose: i = 7 gives 259, stored as 3. Neighbouring pixels
    // differ, so a shifted or swapped sample shows up.
    grey[i] = static_cast<uint8_t>(i * 37);
    // The modulus matches the five palette entries below. A larger index would have no colour and
    // the encoder would refuse the source.
    indices[i] = static_cast<uint8_t>(i % 5);
    for (uint32_t c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>(i * 11 + c * 90);
    for (uint32_t c = 0; c < 4; ++c) rgba[i * 4 + c] = static_cast<uint8_t>(i * 7 + c * 60);
  }
  const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50};
  // Three alphas for five colours: entries 3 and 4 get none and so are opaque by the tRNS rule.
  // The read-back must give exactly these three.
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
    // Filters is a bit mask with one bit for each of PNG's five filter types: 1 allows a single
    // type, while 31 (1 + 2 + 4 + 8 + 16) allows all five. The samples read back must not depend
    // on the choice.
    for (const uint8_t filters : {uint8_t{1}, uint8_t{31}}) {
      SCOPED_TRACE(static_cast<int>(c.format));
      png::PixelSource source;
      source.Pixels = c.pixels->data();
      source.Width = w;
      source.Height = h;
      source.Format = c.format;
      // Set for every format, although the palette is compared for Palette8 alone. The other
      // formats must still give back their own colour type and samples.
      source.Palette = palette.data();
      // Sizes count entries, not bytes: 5 entries stand for the 15 bytes of palette, and the alpha
      // size is 3 because each alpha is one byte.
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
      EXPECT_EQ(back.samples, *c.pixels);
      if (c.format == png::PixelFormat::Palette8) {
        EXPECT_EQ(back.palette, palette);
        EXPECT_EQ(back.palette_alpha, palette_alpha);
        // Decoded as RGBA: each index's colour and tRNS alpha.
        const png::PixelBuffer decoded = png::DecodePngMemory(file.data(), file.size());
        // Bytes 4 to 7 are the second pixel. Its index is 1 % 5 = 1, which picks the colour 0,
        // 255, 0 and the alpha 128.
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
  // The distance in bytes between row starts. If the rows were taken as packed, the second would
  // start at offset 3 and read 99, 99, 4; the 99s are there to make that visible.
  source.Stride = 5;
  const Bytes file = png::EncodePngMemory(source);
  const png::PixelBuffer back =
      png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::RGB8);
  // Each grey sample fills three equal channels, so any padding byte that slipped in would appear
  // as a triple of 99s.
  EXPECT_EQ(back.Pixels, (Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}));
}

TEST(PixelsTest, BadInputRaisesTheFamilysErrorsAndBadArgumentsInvalidArgument) {
  const Bytes not_png = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0, 0, 0};
  EXPECT_THROW(png::DecodePngMemory(not_png.data(), not_png.size()), png::EPNGInvalidFileHeader);
  EXPECT_THROW(png::DecodePngFile("no/such/file.png"), platform::EFOpenError);
  // The same bytes raised a header error above, so this also fixes the order: the format argument
  // is checked before the data is looked at.
  EXPECT_THROW(png::DecodePngMemory(not_png.data(), not_png.size(), png::PixelFormat::Palette8),
               std::invalid_argument);

  const uint8_t pixel[4] = {7, 7, 7, 7};
  png::PixelSource source;
  source.Pixels = pixel;
  source.Width = 1;
  source.Height = 1;
  source.Format = png::PixelFormat::Palette8;
  EXPECT_THROW(png::EncodePngMemory(source), png::EPNGInvalidPalette);  // no palette given
  const uint8_t colours[3] = {1, 2, 3};
  source.Palette = colours;
  // One entry makes index 0 the sole valid index, while the pixel holds 7. A palette is now
  // present, so the refusal must come from checking the index itself.
  source.PaletteSize = 1;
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
  // The source here is still the Palette8 one with the bad index. The refusal has to happen before
  // the image's header or pixels change, or the read below would not find the 9 written earlier.
  EXPECT_THROW(png::WritePixels(image, source), png::EPngError);
  EXPECT_EQ(png::ReadPixels(image, png::PixelFormat::RGB8).Pixels, (Bytes{9, 9, 9}));
  source.Format = png::PixelFormat::RGBA8;
  // This claims 280000 bytes of RGBA while the array holds four, so the test relies on the width
  // being refused before any pixel is read.
  source.Width = 70000;
  EXPECT_THROW(png::EncodePngMemory(source), png::EPNGSizeExceeds);
  // Zero is treated as a wrong argument, not as a size past the limit, hence a different exception
  // from the one above.
  source.Width = 0;
  EXPECT_THROW(png::EncodePngMemory(source), std::invalid_argument);
}

TEST(PixelsTest, ViewStreamReadsAndSeeksWithinTheCallersBytes) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  platform::TMemoryViewStream stream(bytes, sizeof bytes);
  uint8_t got[8] = {};
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(stream.Seek(3), 3);
  // Three of the five bytes are already passed, so a request for 8 is cut to the 2 that remain. A
  // short count, not an exception, tells the caller that the end is near.
  EXPECT_EQ(stream.Read(got, 8), 2);
  EXPECT_EQ(got[0], 4);
  EXPECT_EQ(got[1], 5);
  EXPECT_EQ(stream.Read(got, 8), 0);
  // Seek returns the resulting position, so a target before the start shows up as 0 instead of an
  // error.
  EXPECT_EQ(stream.Seek(-10), 0);  // never before the start
  EXPECT_EQ(stream.Write(got, 1), 0);
  EXPECT_EQ(bytes[0], 1);  // nothing was written
}

// libpng's samples of a file as RGBA with no gamma: palette, low-depth grey
// and tRNS expanded, grey to RGB, opaque alpha added; at 16 bits
// (native-endian, 8-bit samples widened) or at 8 (high bytes).
struct LibpngRgba {
  bool ok = false;
  uint32_t width = 0, height = 0;
  // The depth stored in the file, not that of samples. The comparison test uses it to count the
  // genuinely 16-bit files.
  int bit_depth = 0;
  Bytes samples;
};

// Does the same memory read as ReadWithLibpng, but asks libpng for conversions, so every colour
// type arrives as four channels of one width. The result has 8 bytes per pixel when sixteen is set
// and 4 otherwise.
LibpngRgba ReadRgbaWithLibpng(const Bytes& file, bool sixteen) {
  LibpngRgba out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Source {
    const Bytes* file;
    size_t at;
  } source{&file, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return LibpngRgba{};
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (n > s->file->size() - s->at) png_error(p, "short");
    std::memcpy(data, s->file->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  // Read before png_read_update_info, which would replace it with the depth after conversion.
  out.bit_depth = png_get_bit_depth(png, info);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  // Applies to images that have no alpha after the expansion; an alpha channel or an expanded tRNS
  // is kept. 0xFFFF is opaque at 16 bits, and its low byte 0xFF is opaque at 8.
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  if (sixteen) {
    png_set_expand_16(png);
    // PNG stores samples big-endian and PixelBuffer holds them in machine order, so little-endian
    // hosts swap to allow a plain byte comparison.
    if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
  } else {
    // Drops the low byte without rounding: 0x12FF becomes 0x12. The 8-bit raw decode is expected
    // to cut in the same way.
    png_set_strip_16(png);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  out.samples.resize(row_bytes * out.height);
  std::vector<png_bytep> rows(out.height);
  for (uint32_t y = 0; y < out.height; ++y) rows[y] = out.samples.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  out.ok = true;
  return out;
}

// Options for the sample values as the file stores them, with gAMA ignored. This is what makes a
// direct comparison with libpng possible, as no gamma is set there either.
png::DecodeOptions RawSamples() {
  png::DecodeOptions options;
  options.Samples = png::SampleValues::Raw;
  return options;
}

// Copies with memcpy because the pixels are held as bytes, and reading them through a uint16_t
// pointer would break the aliasing rules. Values come out in machine order. The buffer must be of
// a 16-bit format.
std::vector<uint16_t> Samples16(const png::PixelBuffer& buffer) {
  std::vector<uint16_t> samples(buffer.Pixels.size() / 2);
  std::memcpy(samples.data(), buffer.Pixels.data(), samples.size() * 2);
  return samples;
}

// Raw RGBA16 and RGBA8 equal libpng's samples on every suite and corpus file
// both read; RGBA16 at 16-bit files is what the object's 8-bit store cannot give.
TEST(PixelsTest, RawSamplesEqualLibpngsAtSixteenAndEightBits) {
  REQUIRE_SHARED_DIR("pngsuite");
  REQUIRE_SHARED_DIR("corpus/testpngs");
  std::vector<std::string> files = testing_support::ListFiles("pngsuite");
  for (const std::string& path : testing_support::ListFiles("corpus/testpngs")) {
    files.push_back(path);
  }
  int compared = 0, sixteen_bit = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const Bytes file = ReadFile(path);
    // Both decodes share one try block, so a file is left out as soon as either format is refused.
    png::PixelBuffer wide, narrow;
    try {
      wide = png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::RGBA16, RawSamples());
      narrow =
          png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::RGBA8, RawSamples());
    } catch (const platform::Exception&) {
      continue;  // files the codec refuses are covered elsewhere
    }
    const LibpngRgba want16 = ReadRgbaWithLibpng(file, true);
    const LibpngRgba want8 = ReadRgbaWithLibpng(file, false);
    if (!want16.ok || !want8.ok) continue;
    ASSERT_EQ(wide.Width, want16.width);
    ASSERT_EQ(wide.Height, want16.height);
    // The 8 is bytes per pixel, not samples. In a failure message, channels 2 and 3 are therefore
    // the two bytes of green.
    EXPECT_EQ(FirstDifference(want16.samples, wide.Pixels, 8, wide.Width), "");
    EXPECT_EQ(FirstDifference(want8.samples, narrow.Pixels, 4, narrow.Width), "");
    ++compared;
    if (want16.bit_depth == 16) ++sixteen_bit;
  }
  EXPECT_GT(compared, 150);
  // A floor of its own, because the total above could be met by 8-bit files alone, which would
  // leave the low bytes of 16-bit samples untested.
  EXPECT_GE(sixteen_bit, 30);
}

// Each format is a view of the RGBA samples: channels dropped, grey taken
// from grey images as it is and from colour ones as luminance, 8-bit formats
// the high bytes of the 16-bit ones; the same holds for display samples.
TEST(PixelsTest, EveryDecodeFormatIsAViewOfTheRgbaSamples) {
  REQUIRE_SHARED_DIR("pngsuite");
  using F = png::PixelFormat;
  // The fifth character of a PngSuite name is the colour type. The list covers grey, colour,
  // palette and alpha images, depths below 8, interlacing, transparency and gamma.
  const char* names[] = {"basn0g16.png", "basi4a16.png", "basn2c16.png", "basi6a16.png",
                         "basn0g02.png", "basn3p04.png", "tbbn2c16.png", "g03n0g16.png",
                         "g25n2c08.png", "basn4a08.png"};
  for (const char* name : names) {
    const Bytes file = ReadFile(testing_support::SharedDir() + "/pngsuite/" + name);
    for (const png::SampleValues kind : {png::SampleValues::Raw, png::SampleValues::Display}) {
      SCOPED_TRACE(std::string(name) + (kind == png::SampleValues::Raw ? " raw" : " display"));
      png::DecodeOptions options;
      options.Samples = kind;
      const std::vector<uint16_t> rgba =
          Samples16(png::DecodePngMemory(file.data(), file.size(), F::RGBA16, options));
      // Colour types 0 and 4 are the grey ones. For them red, green and blue are equal in the RGBA
      // decode, so red alone gives the expected grey.
      const bool grey = name[4] == '0' || name[4] == '4';
      struct View {
        F wide, narrow;
        std::vector<int> channels;  // indices into RGBA; -1 for grey
      };
      const View views[] = {{F::Grey16, F::Grey8, {-1}},
                            {F::GA16, F::GA8, {-1, 3}},
                            {F::RGB16, F::RGB8, {0, 1, 2}},
                            {F::RGBA16, F::RGBA8, {0, 1, 2, 3}}};
      for (const View& v : views) {
        std::vector<uint16_t> want;
        for (size_t i = 0; i < rgba.size(); i += 4) {
          for (const int c : v.channels) {
            const uint32_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
            // The weights add up to 32768, so the shift by 15 divides by their sum and 16384
            // rounds to nearest. White stays white: 65535 * 32768 + 16384 = 2147467264 fits in
            // uint32_t and shifts to 65535. Pure red at 65535 gives 13936.
            want.push_back(
                c >= 0 ? rgba[i + static_cast<size_t>(c)]
                : grey ? static_cast<uint16_t>(r)
                       : static_cast<uint16_t>((6968 * r + 23434 * g + 2366 * b + 16384) >> 15));
          }
        }
        EXPECT_EQ(Samples16(png::DecodePngMemory(file.data(), file.size(), v.wide, options)), want);
        if (kind == png::SampleValues::Display) continue;  // 8-bit display comes from the object
        Bytes want8;
        for (const uint16_t w : want) want8.push_back(static_cast<uint8_t>(w >> 8));
        // Leaves out Grey8 and GA8 for colour files, since both views start with the grey channel.
        // RGB8 and RGBA8 of those files are still compared.
        if (!grey && v.channels[0] == -1) continue;  // luminance rounds at 8 bits of its own
        EXPECT_EQ(png::DecodePngMemory(file.data(), file.size(), v.narrow, options).Pixels, want8);
      }
    }
  }
}

// Display samples: 8-bit ones are the object's (as before); 16-bit ones take
// the file's gAMA at 16 bits, and equal the raw ones without a gAMA (every
// 16-bit suite file has one: an encoded file has none).
TEST(PixelsTest, DisplaySamplesApplyTheFilesGammaAndRawOnesDoNot) {
  REQUIRE_SHARED_DIR("pngsuite");
  struct Case {
    const char* name;
    double gamma;
  };
  const Case cases[] = {{"g03n0g16.png", 0.35}, {"g25n0g16.png", 2.5}, {"basn0g16.png", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = testing_support::SharedDir() + "/pngsuite/" + c.name;
    const Bytes file = ReadFile(path);
    png::TPNGObject image;
    image.LoadFromFile(path);
    // Checks that the direct decode and the object route agree at 8 bits before the 16-bit values
    // are examined.
    EXPECT_EQ(png::DecodePngFile(path).Pixels, png::ReadPixels(image).Pixels);
    const std::vector<uint16_t> raw =
        Samples16(png::DecodePngFile(path, png::PixelFormat::Grey16, RawSamples()));
    const std::vector<uint16_t> display =
        Samples16(png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::Grey16));
    ASSERT_EQ(raw.size(), display.size());
    size_t differ = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      // The exponent combines the file's gamma with a display gamma of 2.2. For 1.0 it is about
      // 0.45, so a raw 32768 becomes roughly 47800; for 0.35 it is about 1.3 and darkens; for 2.5
      // it is about 0.18 and brightens strongly.
      const double exponent = 1.0 / (c.gamma * 2.2);
      const auto want =
          static_cast<uint16_t>(std::lround(std::pow(raw[i] / 65535.0, exponent) * 65535.0));
      ASSERT_EQ(display[i], want) << "sample " << i;
      // Adds 1 for each changed sample. Black and white map to themselves under any exponent, so
      // the test asks for some differences, not for a difference everywhere.
      differ += display[i] != raw[i];
    }
    EXPECT_GT(differ, 0u);
  }
  const uint16_t samples[3] = {0, 1000, 60000};
  png::PixelSource source;
  // Pixels is a byte pointer for every format; 16-bit samples are passed in the machine's own byte
  // order.
  source.Pixels = reinterpret_cast<const uint8_t*>(samples);
  source.Width = 3;
  source.Height = 1;
  source.Format = png::PixelFormat::Grey16;
  const Bytes file = png::EncodePngMemory(source);
  EXPECT_EQ(Samples16(png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::Grey16)),
            std::vector<uint16_t>(samples, samples + 3));
}

// Every new format through EncodePngMemory: libpng reads back the colour
// type, the depth and the samples; our raw decode gives the buffer back.
TEST(PixelsTest, NewFormatsRoundTripThroughEncodeAndDecode) {
  const uint32_t w = 13, h = 7;
  struct Case {
    png::PixelFormat format;
    int color_type, bit_depth;
  };
  const Case cases[] = {{png::PixelFormat::GA8, PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                        {png::PixelFormat::Grey16, PNG_COLOR_TYPE_GRAY, 16},
                        {png::PixelFormat::GA16, PNG_COLOR_TYPE_GRAY_ALPHA, 16},
                        {png::PixelFormat::RGB16, PNG_COLOR_TYPE_RGB, 16},
                        {png::PixelFormat::RGBA16, PNG_COLOR_TYPE_RGB_ALPHA, 16}};
  for (const Case& c : cases) {
    Bytes pixels(size_t{w} * h * png::BytesPerPixel(c.format));
    // Neighbouring bytes differ by 151 or 152 modulo 256, so the two halves of a sample are never
    // equal and a missing or doubled byte swap cannot go unnoticed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 151 + i / 7);
    for (const bool interlace : {false, true}) {
      for (const uint8_t filters : {uint8_t{1}, uint8_t{31}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + (interlace ? " adam7" : "") +
                     " filters " + std::to_string(filters));
        png::PixelSource source;
        source.Pixels = pixels.data();
        source.Width = w;
        source.Height = h;
        source.Format = c.format;
        // Filled in the order filters, level, interlace.
        const png::EncodeOptions options{filters, 9, interlace};
        const Bytes file = png::EncodePngMemory(source, options);
        const LibpngImage back = ReadWithLibpng(file);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.color_type, c.color_type);
        Bytes want = pixels;
        if (c.bit_depth == 16) {  // libpng gives the file's big-endian samples
          for (size_t i = 0; i < want.size(); i += 2) {
            // Reading the value in machine order and writing its high byte first works on either
            // kind of host. On a little-endian one the bytes 0x34, 0x12 form 0x1234 and become
            // 0x12, 0x34; on a big-endian one nothing changes.
            uint16_t v;
            std::memcpy(&v, &pixels[i], 2);
            want[i] = static_cast<uint8_t>(v >> 8);
            want[i + 1] = static_cast<uint8_t>(v);
          }
        }
        EXPECT_EQ(back.samples, want);
        // Raw samples in the same format must undo the encoder's byte order, so this compares with
        // the untouched input and not with the swapped copy.
        EXPECT_EQ(png::DecodePngMemory(file.data(), file.size(), c.format, RawSamples()).Pixels,
                  pixels);
      }
    }
  }
}

// The options that are the image's settings reach it; the pixel limit is
// read from the header before anything is allocated for the image.
TEST(PixelsTest, DecodeOptionsReachTheImageAndThePixelLimitRefusesLargeHeaders) {
  png::DecodeOptions options;
  options.HelperThreads = 0;
  // The two text limits differ, so a mix-up between the fields would show.
  options.MaxTextBytes = 5;
  options.MaxTextBytesPerImage = 7;
  png::TPNGObject image;
  png::ApplyDecodeOptions(image, options);
  EXPECT_EQ(image.Settings.HelperThreads, 0u);
  EXPECT_EQ(image.Settings.MaxTextBytes, 5u);
  EXPECT_EQ(image.Settings.MaxTextBytesPerImage, 7u);

  const uint8_t grey[6] = {1, 2, 3, 4, 5, 6};
  png::PixelSource source;
  source.Pixels = grey;
  source.Width = 3;
  source.Height = 2;
  source.Format = png::PixelFormat::Grey8;
  Bytes file = png::EncodePngMemory(source);
  png::DecodeOptions limit;
  // Exactly the 3 x 2 pixels of the image: the limit is inclusive, so 6 passes and the 5 set
  // further down is refused.
  limit.MaxPixels = 6;
  for (const png::SampleValues kind : {png::SampleValues::Display, png::SampleValues::Raw}) {
    limit.Samples = kind;
    EXPECT_EQ(png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::Grey8, limit).Pixels,
              Bytes(grey, grey + 6));
  }
  limit.MaxPixels = 5;
  // The loop above left limit.Samples at Raw, so this and the file decodes below take the raw
  // setting.
  EXPECT_THROW(png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::Grey8, limit),
               png::EPNGSizeExceeds);
  const std::string path =
      (std::filesystem::temp_directory_path() / "pixels_limit_test.png").string();
  png::EncodePngFile(path, source);
  EXPECT_THROW(png::DecodePngFile(path, png::PixelFormat::RGBA8, limit), png::EPNGSizeExceeds);
  limit.MaxPixels = 6;
  EXPECT_EQ(png::DecodePngFile(path, png::PixelFormat::Grey8, limit).Pixels, Bytes(grey, grey + 6));
  std::filesystem::remove(path);
  // A header of 65535 x 65535 pixels (its CRC left wrong: the limit comes first).
  file[16] = file[17] = file[20] = file[21] = 0;
  file[18] = file[19] = file[22] = file[23] = 0xFF;
  // 1048576 pixels against a claim of 4294836225. At 8 bytes per RGBA16 pixel the output alone
  // would take about 34 GB, so the refusal has to precede that allocation.
  limit.MaxPixels = uint64_t{1} << 20;
  EXPECT_THROW(png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::RGBA16, limit),
               png::EPNGSizeExceeds);
}

// A text past the text limit loads empty: the decode still gives the pixels.
TEST(PixelsTest, TextsPastTheTextLimitDoNotStopTheDecode) {
  REQUIRE_SHARED_DIR("pngsuite");
  const Bytes file = ReadFile(testing_support::SharedDir() + "/pngsuite/ctzn0g04.png");
  png::DecodeOptions options;
  options.MaxTextBytes = 1;
  options.MaxTextBytesPerImage = 1;
  // Both sides decode the same file, so the expected pixels come from a run under the default text
  // limits.
  EXPECT_EQ(png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::RGBA8, options).Pixels,
            png::DecodePngMemory(file.data(), file.size()).Pixels);
}

// Arguments out of range raise std::invalid_argument before any work: no
// zlib error, no file created, no zeroed pixels.
TEST(PixelsTest, ArgumentsOutOfRangeRaiseInvalidArgumentBeforeAnyWork) {
  // Eight bytes are enough for one pixel of the widest format, RGBA16, so the buffer gives no
  // other ground for a refusal.
  const uint8_t pixel[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  png::PixelSource source;
  source.Pixels = pixel;
  source.Width = 1;
  source.Height = 1;
  const auto bad_format = static_cast<png::PixelFormat>(9);
  struct Case {
    const char* what;
    png::PixelFormat format;
    png::EncodeOptions options;
  };
  // Each row breaks one argument. Level 9 is accepted elsewhere, so 10 is the first value past the
  // range. The mask 32 | 1 keeps a valid filter bit, so it must fail for the unknown bit and not
  // for having no filter.
  const Case encodes[] = {{"level 10", png::PixelFormat::RGBA8, {31, 10, false}},
                          {"level 10, 16-bit", png::PixelFormat::RGBA16, {31, 10, false}},
                          {"no filters", png::PixelFormat::RGB8, {0, 6, false}},
                          {"filter bit 5", png::PixelFormat::RGB8, {32 | 1, 6, false}},
                          {"format 9", bad_format, {}}};
  const std::string path =
      (std::filesystem::temp_directory_path() / "pixels_argument_test.png").string();
  // Clears a file left by an earlier run, which would otherwise make the existence check below
  // fail.
  std::filesystem::remove(path);
  for (const Case& c : encodes) {
    SCOPED_TRACE(c.what);
    source.Format = c.format;
    EXPECT_THROW(png::EncodePngMemory(source, c.options), std::invalid_argument);
    EXPECT_THROW(png::EncodePngFile(path, source, c.options), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  png::TPNGObject image;
  source.Format = png::PixelFormat::RGBA16;
  // RGBA16 can be encoded directly, but the image object holds 8-bit samples, so writing to it in
  // a 16-bit format is refused as an argument error.
  EXPECT_THROW(png::WritePixels(image, source), std::invalid_argument);
  source.Format = bad_format;
  EXPECT_THROW(png::WritePixels(image, source), std::invalid_argument);

  source.Format = png::PixelFormat::RGBA8;
  const Bytes file = png::EncodePngMemory(source);
  png::DecodeOptions no_pixels;
  // Zero is rejected as a setting, with std::invalid_argument, instead of acting as a limit that
  // every image exceeds with EPNGSizeExceeds.
  no_pixels.MaxPixels = 0;
  png::DecodeOptions bad_samples;
  bad_samples.Samples = static_cast<png::SampleValues>(2);
  struct DecodeCase {
    const char* what;
    png::PixelFormat format;
    png::DecodeOptions options;
  };
  const DecodeCase decodes[] = {{"format 9", bad_format, {}},
                                {"palette", png::PixelFormat::Palette8, {}},
                                {"max pixels 0", png::PixelFormat::RGBA8, no_pixels},
                                {"samples 2", png::PixelFormat::RGBA8, bad_samples}};
  for (const DecodeCase& c : decodes) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(png::DecodePngMemory(file.data(), file.size(), c.format, c.options),
                 std::invalid_argument);
    // Before the file is opened.
    EXPECT_THROW(png::DecodePngFile("no/such/file.png", c.format, c.options),
                 std::invalid_argument);
  }
  png::TPNGObject loaded;
  platform::TMemoryViewStream stream(file.data(), file.size());
  loaded.LoadFromStream(stream);
  // The object holds a valid image by now, so the format is the one thing left to refuse. The
  // 16-bit request fails for the same 8-bit store that WritePixels ran into.
  EXPECT_THROW(png::ReadPixels(loaded, png::PixelFormat::RGBA16), std::invalid_argument);
  EXPECT_THROW(png::ReadPixels(loaded, bad_format), std::invalid_argument);
}

// Without a gAMA chunk raw and display samples agree, also where no other
// decoder gives an oracle (16-bit palette indices, which index by their high
// byte); a file with one differs only in its colours.
TEST(PixelsTest, RawAndDisplaySamplesAgreeWithoutGamma) {
  using testing_support::Concat;
  const Bytes palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  // Each row is a filter byte and three big-endian 16-bit samples: 0x0034, 0x0100 and 0x02FF, with
  // high bytes 0, 1 and 2. The low bytes 0x34 and 0xFF lie outside the three-entry palette, so
  // indexing by them would fail. In the second row, Up adds zero to the row above and so repeats
  // it.
  const Bytes rows = {0, 0, 0x34, 1, 0x00, 2, 0xFF,  // filter None: indices 0, 1, 2
                      2, 0, 0,    0, 0,    0, 0};    // filter Up: the same row
  // PNG does not permit 16-bit palette images, so the file is assembled chunk by chunk from a 3 x
  // 2 header of colour type 3, and the expected pixels are written out by hand.
  const Bytes palette16 = Concat({testing_support::Signature(), testing_support::Ihdr(3, 2, 16, 3),
                                  testing_support::Chunk("PLTE", palette),
                                  testing_support::Chunk("IDAT", testing_support::Deflate(rows)),
                                  testing_support::Iend()});
  const Bytes want = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
  for (const png::SampleValues kind : {png::SampleValues::Display, png::SampleValues::Raw}) {
    png::DecodeOptions options;
    options.Samples = kind;
    const png::PixelBuffer got =
        png::DecodePngMemory(palette16.data(), palette16.size(), png::PixelFormat::RGBA8, options);
    // Three RGBA pixels take 12 bytes, so the two checks split the buffer into its rows, and a
    // failure tells filter None from filter Up.
    EXPECT_EQ(Bytes(got.Pixels.begin(), got.Pixels.begin() + 12), want);
    EXPECT_EQ(Bytes(got.Pixels.begin() + 12, got.Pixels.end()), want);
  }
  REQUIRE_SHARED_DIR("pngsuite");
  int compared = 0;
  for (const std::string& path : ValidSuiteFiles()) {
    SCOPED_TRACE(path);
    const Bytes file = ReadFile(path);
    const std::string name = std::filesystem::path(path).filename().string();
    // A 16-bit colour key matches held colours by their high byte alone.
    const bool wide_key = name[0] == 't' && name.find("16") != std::string::npos;
    const bool gamma = std::search(file.begin(), file.end(), std::begin("gAMA"),
                                   std::begin("gAMA") + 4) != file.end();
    png::PixelBuffer raw, display;
    try {
      raw = png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::RGBA8, RawSamples());
      display = png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::RGBA8);
    } catch (const platform::Exception&) {
      continue;
    }
    // Placed after the decodes, so files with gamma or a wide key are still decoded both ways and
    // must not raise a foreign exception; just the comparison is skipped.
    if (gamma || wide_key) continue;
    EXPECT_EQ(FirstDifference(display.Pixels, raw.Pixels, 4, raw.Width), "");
    ++compared;
  }
  // Much lower than the floors of 150 above, because files with a gAMA chunk or a 16-bit key do
  // not count here.
  EXPECT_GE(compared, 15);
}

}  // namespace
