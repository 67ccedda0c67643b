// Writes one small valid PNG per colour type, bit depth and interlace method
// into the folder given, as seeds for the fuzz targets.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as PNG stores integers: 13 becomes 0, 0, 0, 13.
void Put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the payload alone, while the CRC covers type and payload, hence the joined
// body. An empty payload, as for IEND, still yields a 12-byte chunk.
void PutChunk(Bytes& out, const char* type, const Bytes& payload) {
  Put32(out, static_cast<uint32_t>(payload.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), payload.begin(), payload.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

int Channels(int colour_type) {
  switch (colour_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// Raw scanlines for a width x height image, every row with filter type row % 5.
Bytes Scanlines(int width, int height, int depth, int colour_type, bool interlaced) {
  // Start and step of each Adam7 pass, indexed by pass number.
  static const int kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
  static const int kStepX[7] = {8, 8, 4, 4, 2, 2, 1}, kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
  Bytes raw;
  uint8_t value = 7;
  auto add_rows = [&](int w, int h) {
    const size_t bytes = (static_cast<size_t>(w) * depth * Channels(colour_type) + 7) / 8;
    for (int y = 0; y < h; ++y) {
      // The row count restarts with each pass, so every pass begins with filter type 0.
      raw.push_back(static_cast<uint8_t>(y % 5));
      // A fixed byte sequence that runs on across rows and passes: 7 gives 7 * 31 + 17 = 234, then
      // 234 gives 7271, cut to 103. Each run therefore produces the same scanlines.
      for (size_t i = 0; i < bytes; ++i)
        raw.push_back(value = static_cast<uint8_t>(value * 31 + 17));
    }
  };
  if (!interlaced) {
    add_rows(width, height);
  } else {
    for (int p = 0; p < 7; ++p) {
      // Rounds up the pixels a pass covers. At 13 x 9 the second pass is (13 - 4 + 7) / 8 = 2 wide
      // and (9 + 7) / 8 = 2 high.
      const int w = (width - kStartX[p] + kStepX[p] - 1) / kStepX[p];
      const int h = (height - kStartY[p] + kStepY[p] - 1) / kStepY[p];
      if (w > 0 && h > 0) add_rows(w, h);
    }
  }
  return raw;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_maker FOLDER\n");
    return 2;
  }
  // Each colour type with the bit depths PNG allows it: 15 pairs, so 30 files with both interlace
  // settings.
  const struct {
    int colour_type;
    std::vector<int> depths;
  } formats[] = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  int written = 0;
  for (const auto& format : formats) {
    for (int depth : format.depths) {
      for (int interlace = 0; interlace < 2; ++interlace) {
        // A width of 13 leaves padding bits in the last byte of 1-, 2- and 4-bit rows, and 9 rows
        // are enough for a plain image to use all five filter types.
        const int width = 13, height = 9;
        Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
        Bytes header;
        Put32(header, width);
        Put32(header, height);
        header.insert(header.end(),
                      {static_cast<uint8_t>(depth), static_cast<uint8_t>(format.colour_type), 0, 0,
                       static_cast<uint8_t>(interlace)});
        PutChunk(png, "IHDR", header);
        if (format.colour_type == 3) {
          Bytes palette;
          // One entry per possible index, 2 at depth 1 and 256 at depth 8. The casts wrap the
          // larger products: i = 7 gives 280, stored as 24.
          for (int i = 0; i < (1 << depth) && i < 256; ++i) {
            palette.insert(palette.end(),
                           {static_cast<uint8_t>(i * 40), static_cast<uint8_t>(255 - i),
                            static_cast<uint8_t>(i * 7)});
          }
          PutChunk(png, "PLTE", palette);
          PutChunk(png, "tRNS", {255, 128, 0});
        }
        // Makes grey sample 1 transparent, a value that exists even at depth 1.
        if (format.colour_type == 0) PutChunk(png, "tRNS", {0, 1});
        if (format.colour_type == 2) PutChunk(png, "gAMA", {0, 0, 0xB1, 0x8F});
        const Bytes raw = Scanlines(width, height, depth, format.colour_type, interlace == 1);
        // compressBound gives the worst case for the buffer; compress2 then overwrites size with
        // the real length, to which the buffer is trimmed.
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        Bytes packed(size);
        compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
        packed.resize(size);
        PutChunk(png, "IDAT", packed);
        // Keyword, zero separator, text. It sits after IDAT, so a reader meets a further chunk
        // once the image data is done.
        PutChunk(png, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 's', 'e', 'e', 'd'});
        PutChunk(png, "IEND", {});
        // For example seed-c3-d4-adam7.png for a 4-bit interlaced palette image.
        const std::string name = std::string(argv[1]) + "/seed-c" +
                                 std::to_string(format.colour_type) + "-d" + std::to_string(depth) +
                                 (interlace ? "-adam7" : "") + ".png";
        FILE* file = std::fopen(name.c_str(), "wb");
        // The folder is not created here; a file that cannot be opened ends the run, leaving the
        // earlier seeds in place.
        if (!file) return 1;
        std::fwrite(png.data(), 1, png.size(), file);
        std::fclose(file);
        ++written;
      }
    }
  }
  std::printf("fuzz_seed_maker: wrote %d seeds\n", written);
  return 0;
}
