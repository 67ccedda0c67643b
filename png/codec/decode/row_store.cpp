#include "png/codec/decode/row_store.h"

#include <array>
#include <cstring>
#include <utility>

#include "png/codec/adam7.h"
#include "png/codec/decode/row_store_x86.h"
#include "png/codec/row_formats.h"

namespace png {

namespace {

// Whole-byte pixels (see RowFormatLayout) at the given columns: the k-th
// source pixel goes to column first + k x step. Colour samples go through
// the gamma table, index and alpha bytes are stored as they are.
template <int kColourSamples, bool kAlpha, int kSampleBytes>
void StoreWholeBytes(const RowStoreContext& c, PassColumns columns, const uint8_t* source,
                     uint8_t* pixel_row, uint8_t* alpha_row) {
  constexpr auto kSourceBytes = static_cast<size_t>((kColourSamples + kAlpha) * kSampleBytes);
  const uint8_t* g = c.gamma;
  // In locals: a byte store could alias the context, so the compiler would
  // read the width again after every pixel.
  const size_t width = c.width;
  const size_t step = columns.step;
  for (size_t x = columns.first; x < width; x += step, source += kSourceBytes) {
    if constexpr (kColourSamples == 3) {
      uint8_t* out = pixel_row + 3 * x;
      out[0] = g[source[2 * kSampleBytes]];
      out[1] = g[source[kSampleBytes]];
      out[2] = g[source[0]];
    } else {
      pixel_row[x] = source[0];
    }
    if constexpr (kAlpha) alpha_row[x] = source[kColourSamples * kSampleBytes];
  }
}

// Four 2-bit samples of one source byte become two store bytes.
inline void SplitTwoBitByte(uint8_t byte, uint8_t scale, uint8_t* out) {
  const auto s0 = static_cast<uint8_t>(((byte >> 6) & 3) * scale);
  const auto s1 = static_cast<uint8_t>(((byte >> 4) & 3) * scale);
  const auto s2 = static_cast<uint8_t>(((byte >> 2) & 3) * scale);
  const auto s3 = static_cast<uint8_t>((byte & 3) * scale);
  out[0] = static_cast<uint8_t>((s0 << 4) | s1);
  out[1] = static_cast<uint8_t>((s2 << 4) | s3);
}

// Packed indices, whole rows: whole bytes, the spare bits of the last one
// included. 1, 4 and 8 bits are packed as the store packs them; 2-bit
// samples (kTwoBitScale > 0) become nibbles.
template <uint8_t kTwoBitScale>
void StorePackedRow(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row) {
  if constexpr (kTwoBitScale != 0) {
    // 2 x scanline_size bytes always fit a 4-bit store row.
    for (uint32_t i = 0; i < c.scanline_size; ++i)
      SplitTwoBitByte(source[i], kTwoBitScale, pixel_row + 2 * size_t{i});
  } else {
    std::memcpy(pixel_row, source, c.scanline_size);
  }
}

// Packed indices at a pass's columns (pass 7 covers every column too, but
// stores only its pixels). Each sample is ORed into its store byte: this
// relies on a zero-filled store and on each pixel belonging to one pass.
template <uint8_t kTwoBitScale>
void StorePackedColumns(const RowStoreContext& c, PassColumns columns, const uint8_t* source,
                        uint8_t* pixel_row) {
  if (kTwoBitScale == 0 && c.bit_depth == 8) {
    // One byte per pixel: a plain scatter (a copy for pass 7's whole rows).
    if (columns.step == 1) {
      std::memcpy(pixel_row + columns.first, source, c.width - columns.first);
      return;
    }
    const size_t width = c.width;
    for (size_t x = columns.first; x < width; x += columns.step) pixel_row[x] = *source++;
    return;
  }
  const uint32_t d = kTwoBitScale != 0 ? 2 : c.bit_depth;
  const size_t store_bits = kTwoBitScale != 0 ? 4 : d;
  const uint8_t scale = kTwoBitScale != 0 ? kTwoBitScale : 1;
  const auto mask = static_cast<uint8_t>((1u << d) - 1);
  size_t x = columns.first;
  for (;; ++source) {
    for (int shift = 8 - static_cast<int>(d); shift >= 0; shift -= static_cast<int>(d)) {
      if (x >= c.width) return;  // the rest of the byte is the row's spare bits
      const auto sample = static_cast<uint8_t>(((*source >> shift) & mask) * scale);
      const size_t bit = x * store_bits;
      pixel_row[bit / 8] |= static_cast<uint8_t>(sample << (8 - store_bits - bit % 8));
      x += columns.step;
    }
  }
}

template <RowFormat F>
void StoreRow(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
              uint8_t* alpha_row) {
  constexpr RowFormatLayout L = LayoutOf(F);
  if constexpr (L.packed) {
    StorePackedRow<L.two_bit_scale>(c, source, pixel_row);
  } else {
    StoreWholeBytes<L.colour_samples, L.alpha, L.sample_bytes>(c, kWholeRowColumns, source,
                                                               pixel_row, alpha_row);
  }
}

template <RowFormat F>
void StorePassRow(const RowStoreContext& c, int pass, const uint8_t* source, uint8_t* pixel_row,
                  uint8_t* alpha_row) {
  constexpr RowFormatLayout L = LayoutOf(F);
  if constexpr (L.packed) {
    StorePackedColumns<L.two_bit_scale>(c, Adam7Columns(pass), source, pixel_row);
  } else {
    StoreWholeBytes<L.colour_samples, L.alpha, L.sample_bytes>(c, Adam7Columns(pass), source,
                                                               pixel_row, alpha_row);
  }
}

struct RowStorePair {
  RowStoreRoutine sequential;
  PassRowStoreRoutine adam7;
};

template <size_t... I>
constexpr std::array<RowStorePair, sizeof...(I)> MakeRowStores(std::index_sequence<I...>) {
  return {{{&StoreRow<static_cast<RowFormat>(I)>, &StorePassRow<static_cast<RowFormat>(I)>}...}};
}

// Indexed by RowFormat.
constexpr auto kRowStores = MakeRowStores(std::make_index_sequence<kRowFormatCount>{});

constexpr RowStorePair RoutinesFor(RowFormat format) {
  return kRowStores[static_cast<size_t>(format)];
}

}  // namespace

constexpr RowStoreRoutine StoreRowPacked = RoutinesFor(RowFormat::Packed).sequential;
constexpr RowStoreRoutine StoreRowGrey2 = RoutinesFor(RowFormat::Grey2).sequential;
constexpr RowStoreRoutine StoreRowPalette2 = RoutinesFor(RowFormat::Palette2).sequential;
constexpr RowStoreRoutine StoreRowGrey16 = RoutinesFor(RowFormat::Index16).sequential;
constexpr RowStoreRoutine StoreRowRGB8 = RoutinesFor(RowFormat::Rgb8).sequential;
constexpr RowStoreRoutine StoreRowRGB16 = RoutinesFor(RowFormat::Rgb16).sequential;
constexpr RowStoreRoutine StoreRowGreyAlpha8 = RoutinesFor(RowFormat::GreyAlpha8).sequential;
constexpr RowStoreRoutine StoreRowGreyAlpha16 = RoutinesFor(RowFormat::GreyAlpha16).sequential;
constexpr RowStoreRoutine StoreRowRGBA8 = RoutinesFor(RowFormat::Rgba8).sequential;
constexpr RowStoreRoutine StoreRowRGBA16 = RoutinesFor(RowFormat::Rgba16).sequential;

constexpr PassRowStoreRoutine StorePassRowPacked = RoutinesFor(RowFormat::Packed).adam7;
constexpr PassRowStoreRoutine StorePassRowGrey2 = RoutinesFor(RowFormat::Grey2).adam7;
constexpr PassRowStoreRoutine StorePassRowPalette2 = RoutinesFor(RowFormat::Palette2).adam7;
constexpr PassRowStoreRoutine StorePassRowGrey16 = RoutinesFor(RowFormat::Index16).adam7;
constexpr PassRowStoreRoutine StorePassRowRGB8 = RoutinesFor(RowFormat::Rgb8).adam7;
constexpr PassRowStoreRoutine StorePassRowRGB16 = RoutinesFor(RowFormat::Rgb16).adam7;
constexpr PassRowStoreRoutine StorePassRowGreyAlpha8 = RoutinesFor(RowFormat::GreyAlpha8).adam7;
constexpr PassRowStoreRoutine StorePassRowGreyAlpha16 = RoutinesFor(RowFormat::GreyAlpha16).adam7;
constexpr PassRowStoreRoutine StorePassRowRGBA8 = RoutinesFor(RowFormat::Rgba8).adam7;
constexpr PassRowStoreRoutine StorePassRowRGBA16 = RoutinesFor(RowFormat::Rgba16).adam7;

RowStoreRoutine ChooseRowStore(uint8_t color_type, uint8_t bit_depth) {
  const std::optional<RowFormat> format = FindRowFormat(color_type, bit_depth);
  return format ? RoutinesFor(*format).sequential : nullptr;
}

PassRowStoreRoutine ChoosePassRowStore(uint8_t color_type, uint8_t bit_depth) {
  const std::optional<RowFormat> format = FindRowFormat(color_type, bit_depth);
  return format ? RoutinesFor(*format).adam7 : nullptr;
}

RowStoreRoutine RowStoreFor(SimdLevel level, uint8_t color_type, uint8_t bit_depth,
                            bool identity_gamma) {
  const std::optional<RowFormat> format = FindRowFormat(color_type, bit_depth);
  if (!format) return nullptr;
#ifdef PNGCANVAS_X86_ROW_STORE
  const x86::VectorRowStores vector = x86::VectorRowStoresFor(level, *format, identity_gamma);
  if (vector.whole_row) return vector.whole_row;
#else
  static_cast<void>(level);
  static_cast<void>(identity_gamma);
#endif
  return RoutinesFor(*format).sequential;
}

PassRowStoreRoutine PassRowStoreFor(SimdLevel level, uint8_t color_type, uint8_t bit_depth,
                                    bool identity_gamma) {
  const std::optional<RowFormat> format = FindRowFormat(color_type, bit_depth);
  if (!format) return nullptr;
#ifdef PNGCANVAS_X86_ROW_STORE
  const x86::VectorRowStores vector = x86::VectorRowStoresFor(level, *format, identity_gamma);
  if (vector.adam7) return vector.adam7;
#else
  static_cast<void>(level);
  static_cast<void>(identity_gamma);
#endif
  return RoutinesFor(*format).adam7;
}

RowStoreRoutine SelectRowStore(uint8_t color_type, uint8_t bit_depth, bool identity_gamma,
                               SimdLevel cap) {
  return RowStoreFor(ActiveSimdLevel(cap), color_type, bit_depth, identity_gamma);
}

PassRowStoreRoutine SelectPassRowStore(uint8_t color_type, uint8_t bit_depth, bool identity_gamma,
                                       SimdLevel cap) {
  return PassRowStoreFor(ActiveSimdLevel(cap), color_type, bit_depth, identity_gamma);
}

}  // namespace png
