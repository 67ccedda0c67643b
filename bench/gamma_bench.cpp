// What a gAMA chunk adds to a load: a 1 x 1 truecolour file loaded from
// memory with and without one, interleaved, and the table build alone beside
// the extended-precision form it must match.
//
// Output: median and best microseconds per load (or per table build) over
// the rounds, and the difference a gAMA chunk makes.
//
//   gamma_bench [rounds]     (default 21)
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/stream.h"
#include "png/chunks/gama_chunk.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace {

using testing_support::Bytes;
using Table = std::array<uint8_t, 256>;

// The gamma argument is used only when with_gamma is set. It is written most significant byte
// first, so 45455 becomes the bytes 0, 0, 177, 143.
Bytes TinyPng(bool with_gamma, uint32_t gamma) {
  using namespace testing_support;
  const Bytes raw = {0, 10, 20, 30};  // filter None, one RGB pixel
  Bytes file = Concat({Signature(), Ihdr(1, 1, 8, 2)});
  // PNG requires gAMA to stand before the first IDAT, so it is appended between the header and the
  // image data.
  if (with_gamma) {
    file = Concat(
        {file, Chunk("gAMA", {static_cast<uint8_t>(gamma >> 24), static_cast<uint8_t>(gamma >> 16),
                              static_cast<uint8_t>(gamma >> 8), static_cast<uint8_t>(gamma)})});
  }
  return Concat({file, Chunk("IDAT", Deflate(raw)), Iend()});
}

// The tables as they were built before: every entry in extended precision.
void ExtendedTables(uint32_t value, Table& lookup, Table& inverse) {
  // For the three gammas timed here the exponent is about 1.0 (45455), 0.4545 (100000) and 0.2066
  // (220000). The value must not be zero, as it ends up in the divisor.
  const long double exponent = 1.0L / ((static_cast<long double>(value) / 100000.0L) * 2.2L);
  for (int i = 0; i < 256; ++i) {
    const long double level =
        png::TChunkgAMA::GammaPower(static_cast<long double>(i) / 255.0L, exponent) * 255.0L;
    const long double rounded = std::nearbyint(level);
    // The clamp comes before the cast because converting an out-of-range floating value to uint8_t
    // is undefined.
    const auto g = static_cast<uint8_t>(rounded < 0.0L ? 0 : rounded > 255.0L ? 255 : rounded);
    lookup[i] = g;
    // When several levels round to the same g, the largest i wins because the loop ascends. With a
    // plain power and gamma 100000, levels 254 and 255 both give 255, so inverse[255] ends as 255.
    // Entries that no level reaches keep what the caller had there.
    inverse[g] = static_cast<uint8_t>(i);
  }
}

// The clock is read only twice around the whole batch, so its own cost is spread over the calls.
// The count must be positive.
template <class F>
double MicrosecondsPerCall(int calls, F&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) body(i);
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(stop - start).count() / calls;
}

// Both methods need at least one sample. Median reorders the samples in place, which leaves the
// result of Best unchanged, so they may run in either order. For an even count Median takes the
// upper of the two middle values.
struct Stats {
  std::vector<double> samples;
  double Median() {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
  }
  double Best() { return *std::min_element(samples.begin(), samples.end()); }
};

// Volatile writes must be performed, so storing a result here keeps the compiler from discarding
// the work being timed.
volatile uint8_t g_sink;

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number makes atoi return 0, which is raised to one round so that the
  // statistics have a sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const std::array<uint32_t, 3> gammas = {45455, 100000, 220000};
  const Bytes plain = TinyPng(false, 0);
  std::array<Bytes, 3> with_gamma;
  for (size_t k = 0; k < gammas.size(); ++k) with_gamma[k] = TinyPng(true, gammas[k]);

  constexpr int kLoads = 2000;
  constexpr int kBuilds = 2000;
  auto load = [](const Bytes& file) {
    // The returned closure refers to the caller's buffer without copying it, so that buffer must
    // outlive the timing call.
    return [&file](int) {
      platform::TMemoryStream stream(file);
      png::TPNGObject image;
      image.LoadFromStream(stream);
      g_sink = image.GammaLookup[1];
    };
  };

  Stats load_plain, load_gamma[3], build_fast, build_extended;
  Table lookup{}, inverse{};
  // Each round takes one sample of every case, so slow drift in machine speed falls on all of them
  // alike.
  for (int r = 0; r < rounds; ++r) {
    load_plain.samples.push_back(MicrosecondsPerCall(kLoads, load(plain)));
    for (size_t k = 0; k < gammas.size(); ++k) {
      load_gamma[k].samples.push_back(MicrosecondsPerCall(kLoads, load(with_gamma[k])));
    }
    build_fast.samples.push_back(MicrosecondsPerCall(kBuilds, [&](int i) {
      png::TChunkgAMA::FillGammaTables(gammas[i % 3], lookup, inverse);
      g_sink = lookup[1];
    }));
    build_extended.samples.push_back(MicrosecondsPerCall(kBuilds, [&](int i) {
      ExtendedTables(gammas[i % 3], lookup, inverse);
      g_sink = lookup[1];
    }));
  }

  std::printf("%-34s %10s %10s\n", "us per call", "median", "best");
  std::printf("%-34s %10.2f %10.2f\n", "load 1x1 RGB, no gAMA", load_plain.Median(),
              load_plain.Best());
  for (size_t k = 0; k < gammas.size(); ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "load 1x1 RGB, gAMA %u", gammas[k]);
    std::printf("%-34s %10.2f %10.2f   (+%.2f)\n", name, load_gamma[k].Median(),
                load_gamma[k].Best(), load_gamma[k].Median() - load_plain.Median());
  }
  std::printf("%-34s %10.2f %10.2f\n", "table build (library)", build_fast.Median(),
              build_fast.Best());
  std::printf("%-34s %10.2f %10.2f\n", "table build (extended precision)", build_extended.Median(),
              build_extended.Best());
  return 0;
}
