/*
 * Builds PNG files in memory, each paired with the class name of the error that must end its run,
 * or an empty string when it must go through. Small helpers make scanlines, palettes and
 * compressed data, wrap them in chunks and join these behind a signature; the damage comes from
 * wrong lengths, cuts, odd payloads and chunks left out or misplaced. Build gathers the damaged
 * and extreme files into one table, which HostileFiles makes once and shares. SmallValidFiles
 * makes a few tiny files that must load, as raw material for tests that cut them or flip their
 * bits.
 */
#include "support/hostile_files.h"

#include <cstdint>

namespace testing_support {

namespace {

// The largest chunk length PNG allows, 2^31 - 1.
constexpr uint32_t kMaxLength = 0x7FFFFFFFu;
// Past that limit; read as a signed 32-bit number it is -1.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Writes the chunks in the order given and adds nothing but the signature, so a case can leave out
// IHDR or IEND or put them in the wrong place.
Bytes Png(std::initializer_list<Bytes> chunks) {
  Bytes out = Signature();
  for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

// The chunk with its length field replaced (payload and CRC kept).
Bytes WithLength(Bytes chunk, uint32_t length) {
  // The length is big-endian in the first four bytes: i = 0 takes the top byte, so 0x7FFFFFFF
  // becomes 7F FF FF FF. A PNG CRC covers type and data but not the length, so only the length is
  // now wrong.
  for (int i = 0; i < 4; ++i) chunk[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  return chunk;
}

// The size must not exceed that of the bytes given, or the end iterator would lie past them.
Bytes Cut(const Bytes& bytes, size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size));
}

// height unfiltered rows of row_bytes bytes each, all set to fill.
Bytes Rows(size_t height, size_t row_bytes, uint8_t fill = 0) {
  Bytes raw;
  raw.reserve(height * (row_bytes + 1));
  for (size_t y = 0; y < height; ++y) {
    // Filter type 0 starts the row, which is why the reserve above counts row_bytes + 1. Rows(2,
    // 6) gives 14 bytes.
    raw.push_back(0);
    raw.insert(raw.end(), row_bytes, fill);
  }
  return raw;
}

Bytes Idat(const Bytes& raw) {
  return Chunk("IDAT", Deflate(raw));
}

// Sets no upper limit on entries, since one case needs 257 of them. The values wrap modulo 256:
// entry 7 has red 7 x 37 = 259, stored as 3.
Bytes Palette(int entries) {
  Bytes p(size_t(entries) * 3);
  for (size_t i = 0; i < p.size() / 3; ++i) {
    p[3 * i] = static_cast<uint8_t>(i * 37);
    p[3 * i + 1] = static_cast<uint8_t>(200 - i);
    p[3 * i + 2] = static_cast<uint8_t>(i * 11);
  }
  return p;
}

// Scanlines of pseudo-random bytes with every filter type, sequential or in
// the seven Adam7 passes, for a width x height image of bits_per_pixel.
Bytes PatternScanlines(uint32_t width, uint32_t height, uint32_t bits_per_pixel, bool adam7) {
  // Column p describes one Adam7 pass: its first pixel and the distance to the next one in each
  // direction.
  static const uint32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
  static const uint32_t kStepX[7] = {8, 8, 4, 4, 2, 2, 1}, kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
  Bytes raw;
  // A fixed seed that starts afresh in each call, so the same arguments give the same bytes in
  // every run.
  uint32_t state = 12345;
  auto add = [&](uint32_t w, uint32_t h) {
    // Rounds up to whole bytes: 5 pixels of 4 bits are 20 bits and take 3 bytes.
    const size_t row_bytes = (size_t{w} * bits_per_pixel + 7) / 8;
    for (uint32_t y = 0; y < h; ++y) {
      // Filter types 0 to 4 take turns by row and start again at 0 in each pass, so a pass of two
      // rows uses only 0 and 1.
      raw.push_back(static_cast<uint8_t>(y % 5));
      for (size_t i = 0; i < row_bytes; ++i) {
        state = state * 1103515245u + 12345u;
        raw.push_back(static_cast<uint8_t>(state >> 16));
      }
    }
  };
  if (!adam7) {
    add(width, height);
    return raw;
  }
  for (int p = 0; p < 7; ++p) {
    // Division rounding up, for the pixels this pass takes from a row. Width 5 with start 2 and
    // step 4 gives (5 - 2 + 3) / 4 = 1. The comparison comes first because the unsigned
    // subtraction would wrap when the image ends before the start.
    const uint32_t w = width > kStartX[p] ? (width - kStartX[p] + kStepX[p] - 1) / kStepX[p] : 0;
    const uint32_t h = height > kStartY[p] ? (height - kStartY[p] + kStepY[p] - 1) / kStepY[p] : 0;
    // An empty pass has no bytes in the stream, not even filter bytes, so it must be skipped
    // whole.
    if (w > 0 && h > 0) add(w, h);
  }
  return raw;
}

// 4 x 2 palette image, 8-bit indices all set to index, over a palette of
// entries colours, with the tRNS given (none when empty).
Bytes PaletteImage(int entries, uint8_t index, const Bytes& trns, uint8_t depth = 8) {
  const Bytes header = Ihdr(4, 2, depth, 3);
  // Repeats the index over a whole byte: at depth 4, index 15 becomes 0xFF, and at depth 1 any
  // index but 0 sets all bits. At depth 4 the index must be below 16.
  const uint8_t packed = depth == 8   ? index
                         : depth == 4 ? static_cast<uint8_t>(index * 0x11)
                                      : static_cast<uint8_t>(index ? 0xFF : 0);
  const Bytes data = Idat(Rows(2, (4 * size_t{depth} + 7) / 8, packed));
  Bytes out = Png({header});
  // Zero entries leave the PLTE chunk out altogether instead of writing an empty one.
  if (entries > 0) {
    const Bytes plte = Chunk("PLTE", Palette(entries));
    out.insert(out.end(), plte.begin(), plte.end());
  }
  // PNG wants tRNS after PLTE and before the image data, so the order of these steps matters.
  if (!trns.empty()) {
    const Bytes chunk = Chunk("tRNS", trns);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return Concat({out, data, Iend()});
}

// A zTXt payload: the keyword, its zero terminator, compression method 0, then the zlib stream. A
// run of one letter shrinks to a tiny part of inflated_size.
Bytes CompressedText(size_t inflated_size) {
  Bytes payload = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  const Bytes text = Deflate(Bytes(inflated_size, 'a'), 9);
  payload.insert(payload.end(), text.begin(), text.end());
  return payload;
}

// The names also serve as file names when the command is run in one shared folder, so they must be
// distinct and valid as such.
std::vector<HostileFile> Build() {
  const Bytes ihdr = Ihdr(2, 2, 8, 2);
  // Fits the header above: two rows of 2 pixels x 3 bytes.
  const Bytes idat = Idat(Rows(2, 6, 0x40));
  const Bytes iend = Iend();
  const Bytes few = Idat(Bytes(16, 0));  // a few bytes, far short of any big image
  // A zlib header asking for a preset dictionary (FDICT set), then its id.
  const Bytes dictionary = Chunk("IDAT", {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00});
  Bytes empty_idats = Png({ihdr});
  // A hundred valid IDAT chunks that together hold no compressed byte.
  for (int i = 0; i < 100; ++i) {
    const Bytes chunk = Chunk("IDAT", {});
    empty_idats.insert(empty_idats.end(), chunk.begin(), chunk.end());
  }
  empty_idats = Concat({empty_idats, iend});
  Bytes many_unknown = Png({ihdr});
  for (int i = 0; i < 60; ++i) {
    // The lower-case first letter marks the chunk as ancillary, so a decoder may skip it; CRIT
    // below starts with a capital and is refused.
    const Bytes chunk = Chunk("prVt", {static_cast<uint8_t>(i)});
    many_unknown.insert(many_unknown.end(), chunk.begin(), chunk.end());
  }
  many_unknown = Concat({many_unknown, idat, iend});
  // Rows of 8192 bytes match 65535 one-bit pixels. The cut to 40 bytes keeps the length, the type
  // and 32 bytes of data.
  const Bytes huge_cut = Idat(Rows(8, 8192));

  // Neighbouring cases differ in one thing so as to pin down where the outcome changes. Index 200
  // in a two-entry palette goes through when the image is opaque or colour-keyed, but ends in
  // EPngError once tRNS holds a partial alpha. The 8 x 8 rgb image needs 200 bytes of scanlines
  // and gets 32 MiB more, which must not stop it.
  return {
      // Headers promising far more than the data holds.
      {"huge-65535x65535-rgb-few-bytes.png", Png({Ihdr(65535, 65535, 8, 2), few, iend}),
       "EPngUnexpectedEnd"},
      {"huge-65535x65535-rgba16-adam7-few-bytes.png",
       Png({Ihdr(65535, 65535, 16, 6, 1), few, iend}), "EPngUnexpectedEnd"},
      {"huge-65535x65535-grey1-cut-in-idat.png", Png({Ihdr(65535, 65535, 1, 0), Cut(huge_cut, 40)}),
       "EPngUnexpectedEnd"},
      {"wide-65535x1-rgb-few-bytes.png", Png({Ihdr(65535, 1, 8, 2), few, iend}),
       "EPNGMissingMultipleIDAT"},
      {"wide-65535x1-rgba-complete.png",
       Png({Ihdr(65535, 1, 8, 6), Idat(Rows(1, 65535 * 4, 0x80)), iend}), ""},
      {"tall-1x65535-grey-few-bytes.png", Png({Ihdr(1, 65535, 8, 0), few, iend}),
       "EPNGMissingMultipleIDAT"},
      {"tall-1x65535-palette-adam7-few-bytes.png",
       Png({Ihdr(1, 65535, 8, 3, 1), Chunk("PLTE", Palette(1)), few, iend}),
       "EPNGMissingMultipleIDAT"},
      {"tall-1x65535-grey-complete.png", Png({Ihdr(1, 65535, 8, 0), Idat(Rows(65535, 1)), iend}),
       ""},
      {"big-16384x4096-grey1-zeros-complete.png",
       Png({Ihdr(16384, 4096, 1, 0), Chunk("IDAT", Deflate(Rows(4096, 2048), 9)), iend}), ""},
      {"width-65536.png", Png({Ihdr(65536, 1, 8, 0), few, iend}), "EPNGSizeExceeds"},
      {"width-zero.png", Png({Ihdr(0, 1, 8, 0), few, iend}), "EPngInvalidIHDR"},
      // Chunk lengths at and past the format's limit.
      {"ihdr-length-7fffffff.png", Png({WithLength(ihdr, kMaxLength), idat, iend}),
       "EPngInvalidCRC"},
      {"ihdr-length-ffffffff.png", Png({WithLength(ihdr, kAllOnes), idat, iend}), "EPngInvalidCRC"},
      {"text-length-7fffffff.png",
       Png({ihdr, WithLength(Chunk("tEXt", {'a', 0, 'b'}), kMaxLength), idat, iend}),
       "EPngInvalidCRC"},
      {"text-length-ffffffff.png",
       Png({ihdr, WithLength(Chunk("tEXt", {'a', 0, 'b'}), kAllOnes), idat, iend}),
       "EPngInvalidCRC"},
      {"idat-length-7fffffff.png", Png({ihdr, WithLength(idat, kMaxLength), iend}),
       "EPngInvalidCRC"},
      {"idat-length-ffffffff.png", Png({ihdr, WithLength(idat, kAllOnes), iend}), "EPngInvalidCRC"},
      {"chrm-length-7fffffff.png",
       Png({ihdr, WithLength(Chunk("cHRM", Bytes(32, 1)), kMaxLength), idat, iend}),
       "EPngUnexpectedEnd"},
      {"second-idat-length-ffffffff.png",
       Png({ihdr, idat, WithLength(Chunk("IDAT", {}), kAllOnes), iend}), "EPngInvalidCRC"},
      {"unknown-length-7fffffff.png",
       Png({ihdr, WithLength(Chunk("prVt", {1, 2}), kMaxLength), idat, iend}), "EPngInvalidCRC"},
      // Compressed data that inflates to far more than it should.
      {"idat-inflates-far-beyond.png",
       Png({Ihdr(8, 8, 8, 2), Chunk("IDAT", Deflate(Concat({Rows(8, 24), Bytes(32 << 20, 0)}), 9)),
            iend}),
       ""},
      {"ztxt-bomb.png", Png({ihdr, Chunk("zTXt", CompressedText(32 << 20)), idat, iend}), ""},
      {"idat-preset-dictionary.png", Png({ihdr, dictionary, iend}), "EPNGZLIBError"},
      {"idat-not-zlib.png", Png({ihdr, Chunk("IDAT", {1, 2, 3, 4, 5, 6, 7, 8}), iend}),
       "EPNGZLIBError"},
      {"idat-run-of-empty-chunks.png", empty_idats, "EPNGMissingMultipleIDAT"},
      {"many-unknown-chunks.png", many_unknown, ""},
      // Palette indices without a palette entry, on each drawing path.
      {"palette-index-past-opaque.png", PaletteImage(2, 200, {}), ""},
      {"palette-index-past-colour-key.png", PaletteImage(2, 200, {0}), ""},
      {"palette-index-past-blended.png", PaletteImage(2, 200, {0x80}), "EPngError"},
      {"palette4-index-past-blended.png", PaletteImage(3, 15, {0x80, 0x40}, 4), "EPngError"},
      {"palette1-index-past-blended.png", PaletteImage(1, 1, {0x80}, 1), "EPngError"},
      {"palette-missing-opaque.png", PaletteImage(0, 0, {}), ""},
      {"palette-missing-blended.png", PaletteImage(0, 0, {0x80}), "EPngError"},
      {"trns-longer-than-palette.png", PaletteImage(2, 1, Bytes(10, 0x80)), ""},
      {"trns-key-past-palette.png", PaletteImage(2, 1, {255, 255, 255, 0}), "EPngError"},
      {"trns-past-256-entries.png", PaletteImage(2, 1, Bytes(257, 0x80)), "EPNGInvalidPalette"},
      {"plte-257-entries.png", Png({Ihdr(4, 2, 8, 3), Chunk("PLTE", Palette(257)), idat, iend}),
       "EPNGInvalidPalette"},
      {"plte-not-whole-entries.png",
       Png({Ihdr(4, 2, 8, 3), Chunk("PLTE", {1, 2, 3, 4}), idat, iend}), "EPNGInvalidPalette"},
      // Chunks out of order, doubled or missing.
      {"two-ihdr.png", Png({ihdr, Ihdr(3, 5, 8, 0), idat, iend}), ""},
      // The first header is the image's; a later one keeps no store and is not judged.
      {"two-ihdr-second-huge.png", Png({ihdr, Ihdr(65535, 65535, 8, 6), idat, iend}), ""},
      {"plte-after-idat.png",
       Png({Ihdr(4, 2, 8, 3), Idat(Rows(2, 4, 1)), Chunk("PLTE", Palette(2)), iend}), ""},
      {"missing-iend.png", Png({ihdr, idat}), "EPngUnexpectedEnd"},
      {"empty-file.png", {}, "EPNGInvalidFileHeader"},
      {"signature-only.png", Signature(), "EPngUnexpectedEnd"},
      {"no-idat.png", Png({ihdr, iend}), "EPNGNoImageData"},
      {"ihdr-not-first.png", Png({Chunk("tEXt", {'a', 0, 'b'}), ihdr, idat, iend}),
       "EPNGIHDRNotFirst"},
      {"unknown-critical-chunk.png", Png({ihdr, Chunk("CRIT", {}), idat, iend}),
       "EPNGUnknownCriticalChunk"},
      {"ihdr-12-bytes.png", Png({Chunk("IHDR", Bytes(12, 1)), idat, iend}), "EPngInvalidIHDR"},
      {"ihdr-bad-crc.png", Png({Chunk("IHDR", IhdrPayload(2, 2, 8, 2), 1), idat, iend}),
       "EPngInvalidCRC"},
  };
}

Bytes Join(const Bytes& a, const Bytes& b, const Bytes& c) {
  return Concat({a, b, c});
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid and the 32
// MiB inputs are compressed only once.
const std::vector<HostileFile>& HostileFiles() {
  static const std::vector<HostileFile> files = Build();
  return files;
}

// Returns fresh copies, all with an empty outcome. Callers pick by position: the last file has
// every bit flipped in turn, so it must stay last and below 200 bytes.
std::vector<HostileFile> SmallValidFiles() {
  const Bytes text = Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'});
  const Bytes ztxt = Chunk("zTXt", Concat({{'C', 0, 0}, Deflate({'h', 'i'})}));
  // 0x07D0 is the year 2000, followed by month, day, hour, minute and second.
  const Bytes time = Chunk("tIME", {0x07, 0xD0, 1, 2, 3, 4, 5});
  // 0xB18F is 45455, a gamma of 0.45455 in PNG's units of 1/100000.
  const Bytes gama = Chunk("gAMA", {0, 0, 0xB1, 0x8F});
  // Sixteen entries cover each 4-bit value, so the pseudo-random indices cannot miss the palette.
  // At 5 x 3 the third pass, which starts at row 4, is empty.
  const Bytes palette4 =
      Png({Ihdr(5, 3, 4, 3, 1), gama, Chunk("PLTE", Palette(16)), Chunk("tRNS", {0, 0x80, 255}),
           text, Idat(PatternScanlines(5, 3, 4, true)), ztxt, time, Iend()});
  // Four samples of 16 bits make the 64 bits per pixel.
  const Bytes rgba16 = Png({Ihdr(3, 3, 16, 6, 1), Idat(PatternScanlines(3, 3, 64, true)), Iend()});
  // Six 2-bit pixels take 12 bits, so each row ends with four unused bits. The tRNS makes grey
  // level 2 the transparent one.
  const Bytes grey2 = Join(Png({Ihdr(6, 2, 2, 0), Chunk("tRNS", {0, 2}), text}),
                           Idat(PatternScanlines(6, 2, 2, false)), Iend());
  return {{"palette4-adam7.png", palette4, ""},
          {"rgba16-adam7.png", rgba16, ""},
          {"grey2-colour-key.png", grey2, ""}};
}

}  // namespace testing_support
