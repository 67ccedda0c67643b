// One-to-one copies between the true-colour layouts: each copied pixel takes
// the source's colour bytes (the fourth byte of a 32-bit pixel 0), every
// other byte of the destination stays, at every width and clipping.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/test_surface.h"

namespace {

using testing_support::TestSurface;

// Blits random pixels between every ordered pair of four bitmap layouts, then checks each
// destination byte against the source or against a snapshot taken before the blit. A layout joins
// a name for failure traces to a factory, so each width and position starts from fresh surfaces.
struct Layout {
  const char* name;
  TestSurface (*make)(int32_t width, int32_t height);
};

const Layout kLayouts[] = {
    {"24-bit bottom-up", [](int32_t w, int32_t h) { return TestSurface::Dib(w, h, 24); }},
    {"24-bit top-down", [](int32_t w, int32_t h) { return TestSurface::Dib(w, h, 24, {}, true); }},
    {"32-bit section", [](int32_t w, int32_t h) { return TestSurface::Dib(w, h, 32); }},
    {"32-bit device", [](int32_t w, int32_t h) { return TestSurface::Device(w, h); }},
};

// Fills the whole block, row padding included, and returns a copy in memory order, so an offset
// from bits indexes the copy too.
std::vector<uint8_t> Randomise(const platform::Bitmap& bitmap, std::mt19937& random) {
  const auto size = static_cast<size_t>(bitmap.stride * bitmap.height);
  for (size_t i = 0; i < size; ++i) bitmap.bits[i] = static_cast<uint8_t>(random());
  return std::vector<uint8_t>(bitmap.bits, bitmap.bits + size);
}

TEST(RasterCopy, OneToOneTrueColourCopiesBytesAndClearsTheFourth) {
  std::mt19937 random(99);
  constexpr int32_t kSourceWidth = 11, kSourceHeight = 4, kWidth = 9, kHeight = 5;
  for (const Layout& from : kLayouts) {
    for (const Layout& to : kLayouts) {
      for (int32_t w = 1; w <= 10; ++w) {
        // At -3, widths up to 3 lie wholly left of the target and must change nothing; at 6,
        // widths above 3 run past its right edge.
        for (const int32_t x : {-3, 0, 2, 6}) {
          SCOPED_TRACE(std::string(from.name) + " to " + to.name + " width " + std::to_string(w) +
                       " at " + std::to_string(x));
          const TestSurface source = from.make(kSourceWidth, kSourceHeight);
          const TestSurface target = to.make(kWidth, kHeight);
          const platform::Bitmap& s = *source.bitmap();
          const platform::Bitmap& d = *target.bitmap();
          Randomise(s, random);
          const std::vector<uint8_t> before = Randomise(d, random);
          // The top row is clipped away: target rows 0 to 2 take source rows 1 to 3, and rows 3
          // and 4 must stay.
          const int32_t y = -1, sx = 1, sy = 0, h = 4;
          ASSERT_TRUE(
              platform::BitBlt(target.dc(), x, y, w, h, source.dc(), sx, sy, platform::SRCCOPY));
          const int32_t in = s.bits_per_pixel / 8, out = d.bits_per_pixel / 8;
          for (int32_t ty = 0; ty < kHeight; ++ty) {
            for (int32_t tx = 0; tx < kWidth; ++tx) {
              const int32_t px = tx - x + sx, py = ty - y + sy;
              const bool copied = tx >= x && tx < x + w && ty >= y && ty < y + h && px >= 0 &&
                                  px < kSourceWidth && py >= 0 && py < kSourceHeight;
              const uint8_t* got = d.Row(ty) + int64_t{out} * tx;
              // Measured from the row pointer, not computed from ty, because bottom-up rows lie in
              // reverse order in memory.
              const int64_t offset = got - d.bits;
              if (!copied) {
                ASSERT_EQ(std::memcmp(got, before.data() + offset, out), 0) << tx << "," << ty;
                continue;
              }
              const uint8_t* want = s.Row(py) + int64_t{in} * px;
              ASSERT_EQ(std::memcmp(got, want, 3), 0) << tx << "," << ty;
              // The source's fourth byte is random, so copying it along would nearly always fail
              // here.
              if (out == 4) {
                ASSERT_EQ(got[3], 0) << tx << "," << ty;
              }
            }
          }
          // The padding at the end of each row is not the image's.
          for (int32_t ty = 0; ty < kHeight; ++ty) {
            // Nine 24-bit pixels fill 27 bytes of a 28-byte row, leaving one to check; 32-bit rows
            // fill all 36.
            const int64_t row = d.Row(ty) - d.bits;
            for (int64_t b = int64_t{out} * kWidth; b < d.stride; ++b) {
              ASSERT_EQ(d.bits[row + b], before[static_cast<size_t>(row + b)]);
            }
          }
        }
      }
    }
  }
}

}  // namespace
