// Save throughput and peak memory of the image data encoder, with libpng
// writing the same pixels at the same filter setting and zlib level beside it.
//
// Each measurement runs in its own child process, so that the peak resident
// size reported belongs to that encoder alone. Output per line: encoder,
// format, filters, level, MB/s of pixel samples, compressed size, and the
// peak resident size above the baseline taken once the pixels are in memory.
//
//   encode_bench [width height]     (default 2048 x 2048)
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/image.h"

namespace {

// Discards what is written and counts it: the sink costs nothing to either side.
class CountingStream : public platform::TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    position_ += count;
    return count;
  }
  int64_t Seek(int64_t offset) override { return position_ += offset; }
  int64_t Position() const override { return position_; }

 private:
  int64_t position_ = 0;
};

struct Case {
  const char* format;
  uint8_t color_type;  // 2 or 6
  uint8_t filters;     // EncodeFilters bits
  uint8_t level;
};

// Photograph-like content: smooth gradients with a little noise, so that the
// filters and the filter choice have something to work on.
uint8_t Sample(uint32_t x, uint32_t y, uint32_t channel, uint32_t& noise) {
  noise = noise * 1664525u + 1013904223u;
  const uint32_t smooth = (x * (channel + 1) + y * (3 - channel % 3)) / 4;
  return static_cast<uint8_t>(smooth + ((noise >> 24) & 7));
}

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Result {
  double seconds_per_save = 0;
  int64_t compressed = 0;
};

template <class SaveOnce>
Result Measure(SaveOnce save) {
  std::vector<double> times;
  Result result;
  const auto start = std::chrono::steady_clock::now();
  do {
    const auto t0 = std::chrono::steady_clock::now();
    result.compressed = save();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  } while (
      times.size() < 3 ||
      (std::chrono::steady_clock::now() - start < std::chrono::seconds(2) && times.size() < 50));
  std::sort(times.begin(), times.end());
  result.seconds_per_save = times[times.size() / 2];
  return result;
}

Result RunCodec(const Case& c, uint32_t w, uint32_t h, long& baseline) {
  png::TPNGObject image;
  image.ResetGammaTables();
  auto* header = new png::TChunkIHDR(image);
  image.ChunkList.Append(header);
  header->HeaderFields.Width = w;
  header->HeaderFields.Height = h;
  header->HeaderFields.BitDepth = 8;
  header->HeaderFields.ColorType = c.color_type;
  header->RebuildPixelStore();
  image.ChunkList.Append(new png::TChunkIDAT(image));
  image.ChunkList.Append(new png::TChunkIEND(image));
  uint32_t noise = 1;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = image.RowPointer(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < w; ++x) {
      // The store keeps blue, green, red.
      row[3 * x + 2] = Sample(x, y, 0, noise);
      row[3 * x + 1] = Sample(x, y, 1, noise);
      row[3 * x + 0] = Sample(x, y, 2, noise);
      if (c.color_type == 6) header->AlphaPlane.get()[size_t{y} * w + x] = Sample(x, y, 3, noise);
    }
  }
  image.EncodeFilters = c.filters;
  image.DeflateLevel = c.level;
  baseline = PeakResidentKiB();
  return Measure([&] {
    CountingStream out;
    image.SaveToStream(out);
    return out.Position();
  });
}

void CountBytes(png_structp png, png_bytep, png_size_t count) {
  *static_cast<int64_t*>(png_get_io_ptr(png)) += static_cast<int64_t>(count);
}
void NoFlush(png_structp) {}

int LibpngFilters(uint8_t filters) {
  int flags = 0;
  if (filters & png::kFilterNone) flags |= PNG_FILTER_NONE;
  if (filters & png::kFilterSub) flags |= PNG_FILTER_SUB;
  if (filters & png::kFilterUp) flags |= PNG_FILTER_UP;
  if (filters & png::kFilterAverage) flags |= PNG_FILTER_AVG;
  if (filters & png::kFilterPaeth) flags |= PNG_FILTER_PAETH;
  return flags == 0 ? PNG_FILTER_NONE : flags;
}

Result RunLibpng(const Case& c, uint32_t w, uint32_t h, long& baseline) {
  const uint32_t channels = c.color_type == 6 ? 4 : 3;
  std::vector<uint8_t> pixels(size_t{w} * h * channels);
  uint32_t noise = 1;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = pixels.data() + (size_t{y} * w + x) * channels;
      for (uint32_t k = 0; k < channels; ++k) p[k] = Sample(x, y, k, noise);
    }
  }
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = pixels.data() + size_t{y} * w * channels;
  baseline = PeakResidentKiB();
  return Measure([&] {
    int64_t written = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      std::fprintf(stderr, "libpng failed\n");
      std::exit(1);
    }
    png_set_write_fn(png, &written, &CountBytes, &NoFlush);
    png_set_IHDR(png, info, w, h, 8,
                 c.color_type == 6 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, LibpngFilters(c.filters));
    png_set_compression_level(png, c.level);
    // libpng would pick Z_FILTERED for filtered rows; the codec uses zlib's default.
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_compression_buffer_size(png, png::kMinIdatSplitSize);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return written;
  });
}

// Runs one measurement in a child process and prints its line.
void RunInChild(const char* encoder, const Case& c, uint32_t w, uint32_t h) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (child == 0) {
    long baseline = 0;
    const bool ours = std::string(encoder) == "pngcanvas";
    const Result r = ours ? RunCodec(c, w, h, baseline) : RunLibpng(c, w, h, baseline);
    const double samples = double(w) * h * (c.color_type == 6 ? 4 : 3);
    std::printf("%-10s %-5s filters %-3u level %u  %8.1f MB/s  %10lld bytes  peak +%ld KiB\n",
                encoder, c.format, unsigned{c.filters}, unsigned{c.level},
                samples / r.seconds_per_save / 1e6, static_cast<long long>(r.compressed),
                PeakResidentKiB() - baseline);
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s %s: measurement failed\n", encoder, c.format);
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t w = 2048;
  uint32_t h = 2048;
  if (argc == 3) {
    w = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    h = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  }
  if (w == 0 || h == 0 || w > 65535 || h > 65535) {
    std::fprintf(stderr, "usage: encode_bench [width height], each 1 to 65535\n");
    return 2;
  }
  std::printf("saving %u x %u pixels, median of repeated saves\n", w, h);
  const Case cases[] = {
      {"RGB", 2, png::kFilterSub, 7},  {"RGB", 2, png::kAllFilters, 7},
      {"RGBA", 6, png::kFilterSub, 7}, {"RGBA", 6, png::kAllFilters, 7},
      {"RGB", 2, png::kFilterNone, 1},
  };
  for (const Case& c : cases) {
    RunInChild("pngcanvas", c, w, h);
    RunInChild("libpng", c, w, h);
  }
  return 0;
}
