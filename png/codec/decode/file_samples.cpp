/*
 * Decodes a loaded image's data again from the file's bytes and passes each row to a sink as
 * 16-bit RGBA. A walk over the chunks first collects the palette, the transparency and the place
 * of the first IDAT; the row expander then uses these by reference. Each row is read from a row
 * source, unfiltered against the row before it, expanded and sent on. The fast source runs first
 * where allowed; if it gives up, zlib starts over from the first IDAT, so a sink can receive the
 * same rows twice and must let the later ones overwrite.
 */
#include "png/codec/decode/file_samples.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/memory_view_stream.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/adam7.h"
#include "png/codec/decode/row_source.h"
#include "png/codec/decode/unfilter.h"
#include "png/codec/decode/zlib_rows.h"
#include "png/codec/row_order.h"
#include "png/color_kind.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

namespace {

constexpr uint8_t kGrey = ColorTypeByte(ColorKind::Grey);
constexpr uint8_t kTruecolour = ColorTypeByte(ColorKind::Truecolour);
constexpr uint8_t kPalette = ColorTypeByte(ColorKind::Palette);
constexpr uint8_t kGreyAlpha = ColorTypeByte(ColorKind::GreyAlpha);

// Samples per pixel. A palette pixel is one sample, its index; types not named here count as four.
// Truecolour at depth 16 thus takes 3 * 16 = 48 bits a pixel.
uint32_t ChannelsOf(uint8_t color_type) {
  switch (color_type) {
    case kGrey:
    case kPalette:
      return 1;
    case kTruecolour:
      return 3;
    case kGreyAlpha:
      return 2;
    default:
      return 4;
  }
}

// What the file says beside the image data: the raw palette and tRNS.
struct SideChunks {
  std::array<std::array<uint16_t, 4>, 256> palette{};  // 16-bit RGBA of each entry
  // Taken from PLTE alone: a tRNS longer than the palette adds no usable entries.
  uint32_t entries = 0;
  bool keyed = false;
  // Kept unscaled, because the expander compares it with raw samples.
  std::array<uint16_t, 3> key{};  // grey or RGB key, at the file's depth
  int64_t idat_payload = -1;      // offset of the first IDAT payload
  uint32_t idat_length = 0;
};

// Walks the chunks from behind the 8-byte signature up to the first IDAT, without checking CRCs. A
// chunk takes its length plus 12 bytes (length, type, CRC): a 13-byte IHDR at offset 8 puts the
// next chunk at 33.
SideChunks ScanChunks(const uint8_t* file, size_t size, uint8_t color_type) {
  SideChunks side;
  // Opaque black to begin with, so entries that a short tRNS does not reach keep full alpha.
  for (auto& e : side.palette) e = {0, 0, 0, 65535};
  size_t at = 8;
  while (at + 12 <= size) {
    const uint32_t length = LoadBigEndian32(file + at);
    const uint8_t* type = file + at + 4;
    const uint8_t* data = file + at + 8;
    // The loop condition keeps this subtraction from going below zero, and comparing this way
    // avoids a sum that a huge length could overflow.
    if (length > size - at - 12) break;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      side.idat_payload = static_cast<int64_t>(at + 8);
      side.idat_length = length;
      break;
    }
    if (std::memcmp(type, "PLTE", 4) == 0 && color_type == kPalette) {
      // Left-over bytes that make no whole entry are dropped, and the cap of 256 keeps the writes
      // inside the table.
      side.entries = std::min<uint32_t>(length / 3, 256);
      for (uint32_t i = 0; i < side.entries; ++i) {
        // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 128 becomes
        // 32896.
        for (uint32_t c = 0; c < 3; ++c) side.palette[i][c] = uint16_t(data[3 * i + c] * 257);
      }
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      if (color_type == kPalette) {
        for (uint32_t i = 0; i < std::min<uint32_t>(length, 256); ++i) {
          side.palette[i][3] = static_cast<uint16_t>(data[i] * 257);
        }
      } else if (color_type == kGrey && length >= 2) {
        side.keyed = true;
        side.key[0] = static_cast<uint16_t>((data[0] << 8) | data[1]);
      } else if (color_type == kTruecolour && length >= 6) {
        side.keyed = true;
        for (uint32_t c = 0; c < 3; ++c) {
          side.key[c] = static_cast<uint16_t>((data[2 * c] << 8) | data[2 * c + 1]);
        }
      }
    }
    at += size_t{length} + 12;
  }
  return side;
}

// Sample x of a row of samples of depth D bits (1, 2, 4, 8 or 16).
template <uint32_t D>
inline uint32_t SampleAt(const uint8_t* row, uint32_t x) {
  if constexpr (D == 16) {
    return (uint32_t{row[2 * x]} << 8) | row[2 * x + 1];
  } else if constexpr (D == 8) {
    return row[x];
  } else {
    constexpr uint32_t kPerByte = 8 / D;
    // The leftmost pixel sits in the highest bits. For D = 2 and x = 5 the sample is in byte 1,
    // and the shift is 8 - 2 - 1 * 2 = 4.
    const uint32_t shift = 8 - D - (x % kPerByte) * D;
    return (row[x / kPerByte] >> shift) & ((1u << D) - 1);
  }
}

// One unfiltered row of count pixels as 16-bit RGBA.
class RowExpander {
 public:
  // Keeps references to image and side, which must outlive it. The scale maps the largest sample
  // to 65535: depth 2 gives 255 / 3 * 257 = 21845, and 3 * 21845 = 65535.
  RowExpander(const TPNGObject& image, uint8_t color_type, uint32_t depth, const SideChunks& side)
      : image_(image), color_type_(color_type), depth_(depth), side_(side) {
    // Low depths spread over 0..255 as a grey ramp would, then to 16 bits.
    scale_ = depth == 16 ? 1 : (255 / ((1u << depth) - 1)) * 257;
  }

  // Picks the depth once per row, so the pixel loops run with it as a compile-time constant. out
  // needs room for 4 * count values.
  void Expand(const uint8_t* row, uint32_t count, uint16_t* out) const {
    switch (depth_) {
      case 1:
        return ExpandAt<1>(row, count, out);
      case 2:
        return ExpandAt<2>(row, count, out);
      case 4:
        return ExpandAt<4>(row, count, out);
      case 8:
        return ExpandAt<8>(row, count, out);
      default:
        return ExpandAt<16>(row, count, out);
    }
  }

 private:
  template <uint32_t D>
  void ExpandAt(const uint8_t* row, uint32_t count, uint16_t* out) const {
    const auto scaled = [this](uint32_t v) { return static_cast<uint16_t>(v * scale_); };
    switch (color_type_) {
      case kPalette:
        for (uint32_t x = 0; x < count; ++x, out += 4) {
          // 16-bit palette samples index by their high byte, as the store does.
          const uint32_t index = D == 16 ? SampleAt<D>(row, x) >> 8 : SampleAt<D>(row, x);
          // Checked before the table is read. It raises in mid-decode, when the sink may already
          // hold earlier rows.
          if (index >= side_.entries) image_.RaiseImageError<EPngError>(msg::kNoPaletteEntry);
          std::memcpy(out, side_.palette[index].data(), 8);
        }
        break;
      case kGrey:
        for (uint32_t x = 0; x < count; ++x, out += 4) {
          const uint32_t s = SampleAt<D>(row, x);
          out[0] = out[1] = out[2] = scaled(s);
          // The raw sample is compared, not the scaled one, since the key is at the file's depth.
          out[3] = side_.keyed && s == side_.key[0] ? 0 : 65535;
        }
        break;
      case kGreyAlpha:
        for (uint32_t x = 0; x < count; ++x, out += 4) {
          out[0] = out[1] = out[2] = scaled(SampleAt<D>(row, 2 * x));
          out[3] = scaled(SampleAt<D>(row, 2 * x + 1));
        }
        break;
      case kTruecolour:
        for (uint32_t x = 0; x < count; ++x, out += 4) {
          const uint32_t r = SampleAt<D>(row, 3 * x);
          const uint32_t g = SampleAt<D>(row, 3 * x + 1);
          const uint32_t b = SampleAt<D>(row, 3 * x + 2);
          out[0] = scaled(r);
          out[1] = scaled(g);
          out[2] = scaled(b);
          out[3] = side_.keyed && r == side_.key[0] && g == side_.key[1] && b == side_.key[2]
                       ? 0
                       : 65535;
        }
        break;
      default:
        // The samples already come as red, green, blue, alpha, so scaling them in order is enough.
        for (uint32_t x = 0; x < 4 * count; ++x) out[x] = scaled(SampleAt<D>(row, x));
        break;
    }
  }

  const TPNGObject& image_;
  uint8_t color_type_;
  uint32_t depth_;
  const SideChunks& side_;
  uint32_t scale_ = 1;
};

}  // namespace

namespace {

// The rows of one decode, in the file's order, from source: false when the
// source gave the run up (the sink then has some rows, which a replay
// writes anew).
bool DecodeRows(const TPNGObject& image, const RowExpander& expander, uint32_t pixel_bits,
                RowSource& source, FileSampleSink& sink) {
  const THeaderFields& fields = image.HeaderChunk().HeaderFields;
  const uint32_t width = fields.Width;
  // The codec's own filter distance (palette rows step one byte at any depth).
  const size_t distance = image.HeaderChunk().StoreLayout.filter_distance;
  const UnfilterKernels kernels = SelectUnfilterKernels(distance, image.Settings.SimdCap);
  // The rows are those of the store's layout, the one the load read.
  const size_t largest = std::max<size_t>((uint64_t{width} * pixel_bits + 7) / 8,
                                          image.HeaderChunk().StoreLayout.scanline_bytes);
  // The extra byte is the filter type in front of each row. Both buffers have the same size
  // because they are swapped after each row.
  std::vector<uint8_t> current(largest + 1), prior(largest + 1);
  std::vector<uint16_t> rgba(size_t{width} * 4);
  const bool adam7 = image.InterlaceOnSave == 1;
  RowSequence sequence(image.HeaderChunk().StoreLayout, adam7);
  while (sequence.Next()) {
    const PassColumns columns = adam7 ? Adam7Columns(sequence.pass) : kWholeRowColumns;
    const uint32_t pass_width =
        adam7 ? static_cast<uint32_t>(Adam7PassWidth(width, sequence.pass)) : width;
    const size_t bytes = sequence.bytes;
    // A pass's first row is filtered as if the row above were all zeros; without this it would be
    // unfiltered against the last row of the previous pass.
    if (sequence.first_of_pass) std::fill(prior.begin(), prior.end(), uint8_t{0});
    {
      const auto y = static_cast<uint32_t>(sequence.y);
      const int64_t got = source.Fill(current.data(), static_cast<uint32_t>(bytes + 1));
      // Negative means the source gave up; a short count only means that the data ended.
      if (got < 0) return false;
      // Rows past the end of the data stay zero, as in the image's store.
      if (got < static_cast<int64_t>(bytes + 1)) {
        // When nothing was read, this also zeroes the filter type, which is filter None, so the
        // whole row comes out as zeros.
        std::fill(current.begin() + got, current.end(), uint8_t{0});
      }
      kernels.Run(current[0], current.data() + 1, prior.data() + 1, bytes);
      expander.Expand(current.data() + 1, pass_width, rgba.data());
      // rgba is reused for the next row, so the sink must take what it needs before it returns.
      sink.Row(y, columns.first, columns.step, rgba.data(), pass_width);
      // The unfiltered row becomes the next row's reference without a copy; the older one is
      // overwritten by the next read.
      std::swap(current, prior);
    }
  }
  return true;
}

}  // namespace

void DecodeFileSamples(const TPNGObject& image, const uint8_t* file, size_t size,
                       FileSampleSink& sink) {
  const TChunkIHDR& header = image.HeaderChunk();
  const uint8_t color_type = header.HeaderFields.ColorType;
  const uint32_t depth = header.HeaderFields.BitDepth;
  const SideChunks side = ScanChunks(file, size, color_type);
  // The offset stays -1 when the walk met no IDAT.
  if (side.idat_payload < 0) image.RaiseImageError<EPNGNoImageData>(msg::kNoImageData);
  const uint32_t pixel_bits = ChannelsOf(color_type) * depth;
  const RowExpander expander(image, color_type, depth, side);

  platform::TMemoryViewStream stream(file, size);
  stream.Seek(side.idat_payload);
  const uint8_t idat[4] = {'I', 'D', 'A', 'T'};
  // A chunk's CRC covers its type as well as its data, so the running value starts with the four
  // type bytes already counted.
  const IdatRunPosition start{side.idat_payload + int64_t{side.idat_length},
                              AccumulateCrc(0xFFFFFFFFu, idat, 4)};
  // The load has checked the run: the fast engine where it has it, zlib
  // where it gives up.
  if (FastInflateBuiltIn() && image.Settings.FastInflate) {
    // The inflater never produces past this total, and treats a stream that ends before it as a
    // reason to give up.
    const uint64_t image_bytes = FilteredImageBytes(header.StoreLayout, image.InterlaceOnSave == 1);
    IdatFastInflater inflater(stream, start, image_bytes);
    FastRowSource source(inflater);
    if (DecodeRows(image, expander, pixel_bits, source, sink)) return;
    // Seeking goes from the current position, so subtracting that returns to the first payload
    // byte. start is still unchanged, and zlib can replay the run from it.
    stream.Seek(side.idat_payload - stream.Position());
  }
  ZlibRowSource source(image, stream, start);
  DecodeRows(image, expander, pixel_bits, source, sink);
}

}  // namespace png
