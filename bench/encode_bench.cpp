// Save throughput and peak heap of the image data encoder, with libpng
// writing the same pixels at the same filter setting, zlib level and
// interlace method beside it. Both run in this one process, interleaved:
// every round saves the image once with each, so drift in the machine's
// speed touches both alike.
//
//   encode_bench [--runs N] [--min-mp M] [FILE.png | FOLDER ...]
//     --runs N    rounds per file and setting (default 5); the median is shown
//     --min-mp M  files of at least M megapixels (default 0.45) when a folder is given
//   encode_bench --synthetic WIDTH HEIGHT [--runs N]
//     photograph-like RGB and RGBA content made here instead of files
//   --only FILTERS/LEVEL  one setting of the four alone (Sub/7, None/6, all/6, all/9)
//   --helpers auto|N  ours with that helper-thread setting (default auto),
//     and beside it a third column: ours on one thread (no helper)
//   Without paths, the real-world corpus beside the source tree is used
//   (PNGCANVAS_SHARED_DIR at configure time, or the PNGCANVAS_SHARED variable).
//
// A file is decoded once to 8-bit RGB (RGBA when its colour type has alpha)
// and that buffer is what both encoders write; an interlaced file is written
// interlaced. MB/s counts the written samples (width x height x channels) per
// second of one save. With a single filter both encoders feed zlib the same
// bytes, so their sizes must match; with several, each uses its own choice.
#include <dirent.h>
#include <png.h>
#include <setjmp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/heap_count.h"
#include "platform/stream.h"
#include "png/codec/helper_thread.h"
#include "png/image.h"
#include "png/pixels.h"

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

struct Setting {
  uint8_t filters;  // EncodeFilters bits
  uint8_t level;
};

// Sub alone at 7 is the codec's default; None and every filter are the
// settings callers pick for speed and for size.
constexpr Setting kSettings[] = {
    {png::kFilterSub, 7}, {png::kFilterNone, 6}, {png::kAllFilters, 6}, {png::kAllFilters, 9}};

const char* FilterName(uint8_t filters) {
  switch (filters) {
    case png::kFilterNone:
      return "None";
    case png::kFilterSub:
      return "Sub";
    case png::kAllFilters:
      return "all";
    default:
      return "mixed";
  }
}

struct Input {
  std::string name;
  std::vector<uint8_t> pixels;  // top-down, tightly packed
  uint32_t width = 0;
  uint32_t height = 0;
  bool alpha = false;
  bool interlace = false;

  uint32_t Channels() const { return alpha ? 4 : 3; }
};

// Photograph-like content: smooth gradients with a little noise, so that the
// filters and the filter choice have something to work on.
Input SyntheticInput(uint32_t w, uint32_t h, bool alpha) {
  Input in;
  in.name = std::string("synthetic-") + std::to_string(w) + "x" + std::to_string(h);
  in.width = w;
  in.height = h;
  in.alpha = alpha;
  in.pixels.resize(size_t{w} * h * in.Channels());
  uint32_t noise = 1;
  uint8_t* p = in.pixels.data();
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (uint32_t c = 0; c < in.Channels(); ++c) {
        noise = noise * 1664525u + 1013904223u;
        const uint32_t smooth = (x * (c + 1) + y * (3 - c % 3)) / 4;
        *p++ = static_cast<uint8_t>(smooth + ((noise >> 24) & 7));
      }
    }
  }
  return in;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The IHDR fields straight from the file (the header is always the first chunk).
bool ReadHeader(const std::vector<uint8_t>& file, Input& in) {
  if (file.size() < 33 || BigEndian32(file.data() + 8) != 13) return false;
  in.width = BigEndian32(file.data() + 16);
  in.height = BigEndian32(file.data() + 20);
  in.alpha = file[25] == 4 || file[25] == 6;
  in.interlace = file[28] == 1;
  return true;
}

std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() > 4) name.resize(name.size() - 4);
  return name;
}

bool LoadInput(const std::string& path, Input& in) {
  if (!ReadHeader(ReadFile(path), in)) return false;
  png::PixelBuffer decoded =
      png::DecodePngFile(path, in.alpha ? png::PixelFormat::RGBA8 : png::PixelFormat::RGB8);
  in.name = BaseName(path);
  in.pixels = std::move(decoded.Pixels);
  return true;
}

// helper_threads: the image's setting for the save.
int64_t SaveWithOurs(png::TPNGObject& image, uint32_t helper_threads) {
  image.Settings.HelperThreads = helper_threads;
  CountingStream out;
  image.SaveToStream(out);
  image.Settings.HelperThreads = png::kAutoHelperThreads;
  return out.Position();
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

int64_t SaveWithLibpng(const Input& in, const std::vector<png_bytep>& rows, Setting s) {
  int64_t written = 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "libpng failed\n");
    std::exit(1);
  }
  png_set_write_fn(png, &written, &CountBytes, &NoFlush);
  png_set_IHDR(png, info, in.width, in.height, 8,
               in.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               in.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, LibpngFilters(s.filters));
  png_set_compression_level(png, s.level);
  // libpng would pick Z_FILTERED for filtered rows; the codec uses zlib's default.
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_compression_buffer_size(png, png::kMinIdatSplitSize);
  png_write_info(png, info);
  if (in.interlace) png_set_interlace_handling(png);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return written;
}

struct Encoder {
  std::function<int64_t()> save;
  std::vector<double> seconds;
  int64_t size = 0;
  size_t peak_heap = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// With a helper setting, ours saves with it and a third encoder, ours on one
// thread, runs beside it.
struct Options {
  int runs = 5;
  bool compare_helpers = false;
  uint32_t helpers = png::kAutoHelperThreads;
  std::string only;  // "FILTERS/LEVEL", empty for every setting
};

std::string SettingName(Setting s) {
  return std::string(FilterName(s.filters)) + "/" + std::to_string(s.level);
}

void MeasureSetting(const Input& in, Setting s, const Options& options) {
  const int runs = options.runs;
  png::TPNGObject image;
  png::PixelSource source;
  source.Pixels = in.pixels.data();
  source.Width = in.width;
  source.Height = in.height;
  source.Format = in.alpha ? png::PixelFormat::RGBA8 : png::PixelFormat::RGB8;
  png::WritePixels(image, source);
  image.EncodeFilters = s.filters;
  image.DeflateLevel = s.level;
  image.InterlaceOnSave = in.interlace ? 1 : 0;

  std::vector<png_bytep> rows(in.height);
  const size_t stride = size_t{in.width} * in.Channels();
  for (uint32_t y = 0; y < in.height; ++y) {
    rows[y] = const_cast<png_bytep>(in.pixels.data() + y * stride);
  }

  std::vector<Encoder> encoders = {{[&] { return SaveWithOurs(image, options.helpers); }, {}, 0, 0},
                                   {[&] { return SaveWithLibpng(in, rows, s); }, {}, 0, 0}};
  if (options.compare_helpers) {
    encoders.push_back({[&] { return SaveWithOurs(image, 0); }, {}, 0, 0});
  }
  for (Encoder& e : encoders) {
    // One untimed save warms caches and gives the size and the peak heap.
    bench::StartHeapCount();
    e.size = e.save();
    bench::StopHeapCount();
    e.peak_heap = bench::PeakHeapBytes();
  }
  for (int round = 0; round < runs; ++round) {
    for (Encoder& e : encoders) {
      const auto start = std::chrono::steady_clock::now();
      if (e.save() != e.size)
        std::fprintf(stderr, "%s: size changed between saves\n", in.name.c_str());
      e.seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  const double samples = double(in.width) * in.height * in.Channels();
  const double ours = samples / Median(encoders[0].seconds) / 1e6;
  const double libpng = samples / Median(encoders[1].seconds) / 1e6;
  std::printf("| %s | %s%s | %s | %u | %.1f | %.1f | %.2f | %lld | %lld | %.0f | %.0f |",
              in.name.c_str(), in.alpha ? "RGBA8" : "RGB8", in.interlace ? " Adam7" : "",
              FilterName(s.filters), unsigned{s.level}, ours, libpng, ours / libpng,
              static_cast<long long>(encoders[0].size), static_cast<long long>(encoders[1].size),
              double(encoders[0].peak_heap) / 1024.0, double(encoders[1].peak_heap) / 1024.0);
  if (options.compare_helpers) {
    const double one = samples / Median(encoders[2].seconds) / 1e6;
    std::printf(" %.1f | %.3f | %.0f |", one, ours / one, double(encoders[2].peak_heap) / 1024.0);
    if (encoders[2].size != encoders[0].size) std::printf(" SIZE DIFFERS |");
  }
  std::printf("\n");
  std::fflush(stdout);
}

std::string SharedDir() {
  if (const char* env = std::getenv("PNGCANVAS_SHARED")) return env;
  return PNGCANVAS_SHARED_DIR;
}

std::vector<std::string> PngFilesIn(const std::string& folder, bool& is_folder) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  is_folder = dir != nullptr;
  if (!dir) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
      files.push_back(folder + "/" + name);
    }
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  double min_mp = 0.45;
  std::vector<std::string> paths;
  std::vector<Input> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      options.only = argv[++i];
    } else if (arg == "--helpers" && i + 1 < argc) {
      const std::string mode = argv[++i];
      options.compare_helpers = true;
      if (mode != "auto") {
        char* end = nullptr;
        const unsigned long count = std::strtoul(mode.c_str(), &end, 10);
        if (mode.empty() || *end != '\0' || count > 1024) {
          std::fprintf(stderr, "encode_bench: --helpers takes auto or a number up to 1024\n");
          return 2;
        }
        options.helpers = static_cast<uint32_t>(count);
      }
    } else if (arg == "--min-mp" && i + 1 < argc) {
      min_mp = std::atof(argv[++i]);
    } else if (arg == "--synthetic" && i + 2 < argc) {
      const auto w = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      const auto h = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      if (w == 0 || h == 0 || w > 65535 || h > 65535) {
        std::fprintf(stderr, "encode_bench: width and height are 1 to 65535\n");
        return 2;
      }
      inputs.push_back(SyntheticInput(w, h, false));
      inputs.push_back(SyntheticInput(w, h, true));
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty() && inputs.empty()) paths.push_back(SharedDir() + "/corpus/real");
  for (const auto& path : paths) {
    bool is_folder = false;
    std::vector<std::string> files = PngFilesIn(path, is_folder);
    if (!is_folder) files = {path};
    for (const auto& file : files) {
      Input in;
      if (!LoadInput(file, in)) {
        std::fprintf(stderr, "%s: not a PNG file\n", file.c_str());
        continue;
      }
      if (is_folder && double(in.width) * in.height < min_mp * 1e6) continue;
      inputs.push_back(std::move(in));
    }
  }
  std::printf(
      "Median of %d interleaved saves; MB/s of samples; sizes in bytes; peak heap in KiB\n\n",
      options.runs);
  std::printf(
      "| file | written | filters | level | ours MB/s | libpng MB/s | ours/libpng | ours size | "
      "libpng size | ours heap | libpng heap |%s\n",
      options.compare_helpers ? " one-thread MB/s | ours/one-thread | one-thread heap |" : "");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|%s\n",
              options.compare_helpers ? "---|---|---|" : "");
  for (const Input& in : inputs) {
    for (const Setting s : kSettings) {
      if (options.only.empty() || options.only == SettingName(s)) MeasureSetting(in, s, options);
    }
  }
  return 0;
}
