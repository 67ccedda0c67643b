#include "png/codec/encode/row_gather.h"

#include <array>
#include <cstring>
#include <utility>

#include "png/codec/adam7.h"
#include "png/codec/row_formats.h"

namespace png {

namespace {

inline PassColumns ColumnsOf(int pass) {
  return pass < 1 || pass > 7 ? kWholeRowColumns : Adam7Columns(pass);
}

// One PNG sample from a store byte v: v itself, or v, 0 at 16 bits.
template <int kSampleBytes>
inline uint8_t* PutSample(uint8_t* out, uint8_t v) {
  out[0] = v;
  if constexpr (kSampleBytes == 2) out[1] = 0;
  return out + kSampleBytes;
}

// Whole-byte store pixels (see RowFormatLayout) at the given columns: three
// colour bytes (blue, green, red, written red first through the inverse
// gamma table) or one index byte, optionally followed by the alpha byte.
template <int kColourSamples, bool kAlpha, int kSampleBytes>
void GatherWholeBytes(const GatherFrame& f, PassColumns columns, const uint8_t* src,
                      const uint8_t* alpha, uint8_t* raw) {
  const uint8_t* g = f.inverse_gamma;
  for (size_t x = columns.first; x < f.width; x += columns.step) {
    if constexpr (kColourSamples == 3) {
      const uint8_t* p = src + 3 * x;
      raw = PutSample<kSampleBytes>(raw, g[p[2]]);
      raw = PutSample<kSampleBytes>(raw, g[p[1]]);
      raw = PutSample<kSampleBytes>(raw, g[p[0]]);
    } else {
      raw = PutSample<kSampleBytes>(raw, src[x]);
    }
    if constexpr (kAlpha) raw = PutSample<kSampleBytes>(raw, alpha[x]);
  }
}

}  // namespace

void GatherRowIndexed(const GatherFrame& f, int, const uint8_t* src, const uint8_t*, uint8_t* raw) {
  // The store packs indices as PNG does, most significant bits first.
  if (f.scanline_size != 0) std::memcpy(raw, src, f.scanline_size);
}

void GatherPassIndexed(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t*,
                       uint8_t* raw) {
  const uint32_t d = f.bit_depth;
  const PassColumns c = ColumnsOf(pass);
  const auto mask = static_cast<uint8_t>((1u << d) - 1u);
  if (f.scanline_size != 0) std::memset(raw, 0, f.scanline_size);
  uint8_t* out = raw;
  uint32_t x = c.first;
  while (x < f.width) {
    // Fill one output byte from its most significant end; the bits after
    // the pass's last pixel stay zero.
    int shift = static_cast<int>(8 - d);
    uint8_t byte = 0;
    while (shift >= 0 && x < f.width) {
      const uint64_t bit = uint64_t{d} * x;
      const uint8_t in = src[bit / 8];
      const uint32_t in_shift = (8 - d) - static_cast<uint32_t>(bit % 8);
      byte = static_cast<uint8_t>(byte | (((in >> in_shift) & mask) << shift));
      x += c.step;
      shift -= static_cast<int>(d);
    }
    *out++ = byte;
  }
}

namespace {

template <RowFormat F>
void GatherRow(const GatherFrame& f, int, const uint8_t* src, const uint8_t* alpha, uint8_t* raw) {
  constexpr RowFormatLayout L = LayoutOf(F);
  GatherWholeBytes<L.colour_samples, L.alpha, L.sample_bytes>(f, kWholeRowColumns, src, alpha, raw);
}

template <RowFormat F>
void GatherPass(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t* alpha,
                uint8_t* raw) {
  constexpr RowFormatLayout L = LayoutOf(F);
  GatherWholeBytes<L.colour_samples, L.alpha, L.sample_bytes>(f, ColumnsOf(pass), src, alpha, raw);
}

struct GathererPair {
  RowGatherer whole_rows;
  RowGatherer by_pass;
};

template <RowFormat F>
constexpr GathererPair GatherersOf() {
  constexpr RowFormatLayout L = LayoutOf(F);
  if constexpr (!L.packed) {
    return {&GatherRow<F>, &GatherPass<F>};
  } else if constexpr (L.two_bit_scale == 0) {
    return {&GatherRowIndexed, &GatherPassIndexed};
  } else {
    return {nullptr, nullptr};  // bit depth 2 is never written: the header turns it into 4
  }
}

template <size_t... I>
constexpr std::array<GathererPair, sizeof...(I)> MakeGatherers(std::index_sequence<I...>) {
  return {{GatherersOf<static_cast<RowFormat>(I)>()...}};
}

// Indexed by RowFormat. Palette images at 16 bits are not valid PNG, but the
// store holds them like 16-bit grey, so they are written back the same way.
constexpr auto kGatherers = MakeGatherers(std::make_index_sequence<kRowFormatCount>{});

constexpr GathererPair GatherersFor(RowFormat format) {
  return kGatherers[static_cast<size_t>(format)];
}

}  // namespace

constexpr RowGatherer GatherRowGrey16 = GatherersFor(RowFormat::Index16).whole_rows;
constexpr RowGatherer GatherRowRgb8 = GatherersFor(RowFormat::Rgb8).whole_rows;
constexpr RowGatherer GatherRowRgb16 = GatherersFor(RowFormat::Rgb16).whole_rows;
constexpr RowGatherer GatherRowGreyAlpha8 = GatherersFor(RowFormat::GreyAlpha8).whole_rows;
constexpr RowGatherer GatherRowGreyAlpha16 = GatherersFor(RowFormat::GreyAlpha16).whole_rows;
constexpr RowGatherer GatherRowRgba8 = GatherersFor(RowFormat::Rgba8).whole_rows;
constexpr RowGatherer GatherRowRgba16 = GatherersFor(RowFormat::Rgba16).whole_rows;

constexpr RowGatherer GatherPassGrey16 = GatherersFor(RowFormat::Index16).by_pass;
constexpr RowGatherer GatherPassRgb8 = GatherersFor(RowFormat::Rgb8).by_pass;
constexpr RowGatherer GatherPassRgb16 = GatherersFor(RowFormat::Rgb16).by_pass;
constexpr RowGatherer GatherPassGreyAlpha8 = GatherersFor(RowFormat::GreyAlpha8).by_pass;
constexpr RowGatherer GatherPassGreyAlpha16 = GatherersFor(RowFormat::GreyAlpha16).by_pass;
constexpr RowGatherer GatherPassRgba8 = GatherersFor(RowFormat::Rgba8).by_pass;
constexpr RowGatherer GatherPassRgba16 = GatherersFor(RowFormat::Rgba16).by_pass;

RowGatherer SelectRowGatherer(uint8_t color_type, uint8_t bit_depth, bool by_pass) {
  const std::optional<RowFormat> format = FindRowFormat(color_type, bit_depth);
  if (!format) return nullptr;
  const GathererPair pair = GatherersFor(*format);
  return by_pass ? pair.by_pass : pair.whole_rows;
}

}  // namespace png
