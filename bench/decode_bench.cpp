// Decode throughput and peak heap of the codec beside libpng, spng and
// stb_image, with the inflate floor of each file's own image data (zlib and
// ISA-L inflating the joined IDAT payloads in one call). All decoders run in
// this one process, interleaved: every round decodes the file once with each,
// so drift in the machine's speed touches all of them alike.
//
//   decode_bench [--runs N] [--min-mp M] [FILE.png | FOLDER ...]
//     --runs N    rounds per file (default 11); the median and the best are shown
//     --min-mp M  files of at least M megapixels (default 0.45) when a folder is given
//     --placed    also ours with the worker moved off the caller's core
//     --cold      every decode starts with the memory freed before given back
//                 to the system (malloc_trim), so that each one faults in its
//                 output afresh, as a process decoding one file does
//     --small     also the generated small images (bench/small_inputs.h)
//     --worker    ours only, the decode worker off against forced on (one
//                 helper), per file with its size: what the worker rule is
//                 measured with
//     --auto      the same, off against auto: what the rule is checked with
//     --idle      auto counts no other task as running (on a shared machine,
//                 auto as an idle one with the same CPUs decides)
//   Without paths, the real-world corpus beside the source tree is used
//   (PNGCANVAS_SHARED_DIR at configure time, or the PNGCANVAS_SHARED variable).
//
// Each decoder produces its natural format: ours the pixel store (bottom-up
// BGR rows, alpha plane, palette indices); libpng and spng the file's own
// samples; stb_image 8-bit samples with palettes expanded. MP/s counts the
// image's pixels per second; the floors are given as the same figure, so a
// floor of 300 means that inflating the data alone allows 300 MP/s.
#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/heap_count.h"
#include "bench/peer_decoders.h"
#include "bench/small_inputs.h"
#include "platform/cpu_count.h"
#include "platform/exception.h"
#include "platform/memory_view_stream.h"
#include "platform/stream.h"
#include "png/image.h"

namespace {

using bench::Bytes;

size_t DecodeWithOurs(const Bytes& file, const png::TCodecSettings& settings = {}) {
  png::TPNGObject image;
  image.Settings = settings;
  platform::TMemoryViewStream stream(file.data(), file.size());  // no copy
  try {
    image.LoadFromStream(stream);
  } catch (const platform::Exception&) {
    return 0;
  }
  return static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
}

// Ours with a setting changed from the defaults.
png::TCodecSettings OneThread() {
  png::TCodecSettings settings;
  settings.HelperThreads = 0;
  return settings;
}

png::TCodecSettings ForcedWorker() {
  png::TCodecSettings settings;
  settings.HelperThreads = 1;
  return settings;
}

png::TCodecSettings PlacedWorker() {
  png::TCodecSettings settings;
  settings.PlaceHelpersOffCaller = true;
  return settings;
}

struct Decoder {
  const char* name;
  std::function<size_t()> run;
  std::vector<double> seconds;
  size_t peak_heap = 0;
  bool failed = false;
};

std::string SharedDir() {
  if (const char* env = std::getenv("PNGCANVAS_SHARED")) return env;
  return PNGCANVAS_SHARED_DIR;
}

bool IsFolder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

std::vector<std::string> PngFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
        files.push_back(folder + "/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() > 4) name.resize(name.size() - 4);
  return name;
}

const char* TypeName(const bench::PngFacts& facts) {
  static char text[32];
  const char* kind = facts.color_type == 0   ? "G"
                     : facts.color_type == 2 ? "RGB"
                     : facts.color_type == 3 ? "PAL"
                     : facts.color_type == 4 ? "GA"
                                             : "RGBA";
  std::snprintf(text, sizeof text, "%s%d%s", kind, facts.bit_depth,
                facts.interlace ? " Adam7" : "");
  return text;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Best(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

struct Row {
  std::string name, type;
  double megapixels = 0;
  std::vector<Decoder> decoders;
};

// settle, when given, runs untimed before every timed decode: what a decode
// that ran a thread leaves behind (the caller moved to another core) is then
// no decoder's cost.
void MeasureFile(Row& row, int runs, const std::function<size_t()>& settle = {}) {
  for (auto& decoder : row.decoders) {
    // One untimed run warms caches and gives the peak heap.
    bench::StartHeapCount();
    decoder.failed = decoder.run() == 0;
    bench::StopHeapCount();
    decoder.peak_heap = bench::PeakHeapBytes();
  }
  // Each round starts one decoder later, so that none always follows the same one.
  const size_t count = row.decoders.size();
  for (int round = 0; round < runs; ++round) {
    for (size_t k = 0; k < count; ++k) {
      Decoder& decoder = row.decoders[(static_cast<size_t>(round) + k) % count];
      if (settle) settle();
      const auto start = std::chrono::steady_clock::now();
      const size_t produced = decoder.run();
      decoder.seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (produced == 0) decoder.failed = true;
    }
  }
}

std::string Rate(const Row& row, size_t i, bool best) {
  const Decoder& d = row.decoders[i];
  if (d.failed) return "failed";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f",
                row.megapixels / (best ? Best(d.seconds) : Median(d.seconds)));
  return text;
}

std::string Ratio(const Row& row, size_t a, size_t b) {
  if (row.decoders[a].failed || row.decoders[b].failed) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f",
                Median(row.decoders[b].seconds) / Median(row.decoders[a].seconds));
  return text;
}

// Filtered bytes of the image's widest row (without its filter byte).
uint64_t RowBytes(const bench::PngFacts& facts) {
  const uint64_t channels = facts.color_type == 2   ? 3
                            : facts.color_type == 4 ? 2
                            : facts.color_type == 6 ? 4
                                                    : 1;
  return (uint64_t{facts.width} * channels * facts.bit_depth + 7) / 8;
}

// Ours alone, the worker off against forced on (one helper) or against auto:
// the tables the worker rule is read from and checked by. Apart, since a
// decode right after one that ran a thread is measurably slower.
int MeasureWorker(const std::vector<std::string>& files, int runs, bool forced) {
  const char* other = forced ? "forced" : "auto";
  std::printf("Decode worker, MP/s: median of %d interleaved rounds\n\n", runs);
  std::printf("| file | type | w x h | row bytes | off | %s | %s/off |\n", other, other);
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const auto& path : files) {
    const Bytes file = ReadFile(path);
    bench::PngFacts facts;
    if (!bench::ReadPngFacts(file, facts)) {
      std::fprintf(stderr, "decode_bench: %s is not a PNG file\n", path.c_str());
      return 1;
    }
    Row row;
    row.name = BaseName(path);
    row.type = TypeName(facts);
    row.megapixels = double(facts.width) * facts.height / 1e6;
    const png::TCodecSettings settings = forced ? ForcedWorker() : png::TCodecSettings{};
    row.decoders = {
        {"off", [&] { return DecodeWithOurs(file, OneThread()); }, {}},
        {other, [&] { return DecodeWithOurs(file, settings); }, {}},
    };
    MeasureFile(row, runs, row.decoders[0].run);
    std::printf("| %s | %s | %u x %u | %llu | %s | %s | %s |\n", row.name.c_str(), row.type.c_str(),
                facts.width, facts.height, static_cast<unsigned long long>(RowBytes(facts)),
                Rate(row, 0, false).c_str(), Rate(row, 1, false).c_str(), Ratio(row, 1, 0).c_str());
    std::fflush(stdout);
  }
  return 0;
}

std::string KiB(size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1024.0);
  return text;
}

std::string Microseconds(const Row& row, size_t i) {
  if (row.decoders[i].failed) return "failed";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", Median(row.decoders[i].seconds) * 1e6);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  double min_mp = 0.45;
  bool placed = false;
  bool cold = false;
  bool small = false;
  bool worker = false;
  bool auto_worker = false;
  std::unique_ptr<platform::ScopedOtherTasksIgnored> idle;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--placed") {
      placed = true;
    } else if (arg == "--cold") {
      cold = true;
    } else if (arg == "--small") {
      small = true;
    } else if (arg == "--worker") {
      worker = true;
    } else if (arg == "--auto") {
      auto_worker = true;
    } else if (arg == "--idle") {
      idle = std::make_unique<platform::ScopedOtherTasksIgnored>();
    } else if (arg == "--min-mp" && i + 1 < argc) {
      min_mp = std::atof(argv[++i]);
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty() && !small) paths.push_back(SharedDir() + "/corpus/real");

  std::vector<bench::NamedInput> inputs;
  if (small) inputs = bench::SmallInputs(SharedDir());
  std::vector<std::string> files;
  for (const auto& path : paths) {
    if (!IsFolder(path)) {
      files.push_back(path);
      continue;
    }
    for (const auto& file : PngFilesIn(path)) {
      bench::PngFacts facts;
      if (bench::ReadPngFacts(ReadFile(file), facts) &&
          double(facts.width) * facts.height >= min_mp * 1e6) {
        files.push_back(file);
      }
    }
  }
  for (const auto& path : files) inputs.push_back({BaseName(path), ReadFile(path)});
  if (inputs.empty()) {
    std::fprintf(stderr, "decode_bench: no input files\n");
    return 1;
  }

  if (worker || auto_worker) return MeasureWorker(files, runs, worker);

  const size_t kOurs = 0, kLibpng = 1, kZlib = 4, kIsal = 5;
  std::vector<Row> rows;
  for (const auto& input : inputs) {
    const Bytes& file = input.bytes;
    bench::PngFacts facts;
    if (!bench::ReadPngFacts(file, facts)) {
      std::fprintf(stderr, "decode_bench: %s is not a PNG file\n", input.name.c_str());
      return 1;
    }
    Row row;
    row.name = input.name;
    row.type = TypeName(facts);
    row.megapixels = double(facts.width) * facts.height / 1e6;
    // Every decode allocates its own output, as ours allocates its store.
    row.decoders = {
        {"ours", [&] { return DecodeWithOurs(file); }, {}},
        {"libpng",
         [&] {
           Bytes out;
           return bench::DecodeWithLibpng(file, out);
         },
         {}},
        {"spng",
         [&] {
           Bytes out;
           return bench::DecodeWithSpng(file, out);
         },
         {}},
        {"stb_image", [&] { return bench::DecodeWithStb(file); }, {}},
        {"zlib",
         [&] {
           Bytes out;
           return bench::InflateWithZlib(facts, out);
         },
         {}},
        {"ISA-L",
         [&] {
           Bytes out;
           return bench::InflateWithIsal(facts, out);
         },
         {}},
    };
    if (!bench::HaveIsal()) row.decoders.pop_back();
    // Ours with the filters undone on the caller's thread too: what the worker gains.
    row.decoders.push_back(
        {"ours, one thread", [&] { return DecodeWithOurs(file, OneThread()); }, {}});
    if (placed) {
      row.decoders.push_back(
          {"ours, worker placed", [&] { return DecodeWithOurs(file, PlacedWorker()); }, {}});
    }
    MeasureFile(row, runs,
                cold ? std::function<size_t()>([] { return size_t(malloc_trim(0)); })
                     : std::function<size_t()>());
    std::fprintf(stderr, "decode_bench: %s done\n", row.name.c_str());
    rows.push_back(std::move(row));
  }

  const bool isal = bench::HaveIsal();
  std::printf("Decode, MP/s: median of %d interleaved rounds (best in brackets)%s\n\n", runs,
              cold ? ", each decode on memory given back to the system" : "");
  std::printf("| file | type | ours | libpng | spng | stb_image | ours/libpng | zlib floor |%s\n",
              isal ? " ISA-L floor | ours/ISA-L floor |" : "");
  std::printf("|---|---|---|---|---|---|---|---|%s\n", isal ? "---|---|" : "");
  for (const auto& row : rows) {
    std::printf("| %s | %s |", row.name.c_str(), row.type.c_str());
    for (size_t i = 0; i < 4; ++i) {
      std::printf(" %s (%s) |", Rate(row, i, false).c_str(), Rate(row, i, true).c_str());
    }
    std::printf(" %s | %s |", Ratio(row, kOurs, kLibpng).c_str(), Rate(row, kZlib, false).c_str());
    if (isal) {
      // How many times the inflate floor the whole decode takes.
      std::printf(" %s | %s |", Rate(row, kIsal, false).c_str(), Ratio(row, kIsal, kOurs).c_str());
    }
    std::printf("\n");
  }
  std::printf("\nOurs on one thread, MP/s, and what the decode worker gains\n\n");
  std::printf("| file | one thread | with worker | gain |\n|---|---|---|---|\n");
  for (const auto& row : rows) {
    const size_t alone = row.decoders.size() - (placed ? 2 : 1);
    std::printf("| %s | %s | %s | %s |\n", row.name.c_str(), Rate(row, alone, false).c_str(),
                Rate(row, kOurs, false).c_str(), Ratio(row, kOurs, alone).c_str());
  }
  if (placed) {
    std::printf("\nOurs with the worker moved off the caller's core, MP/s, and the gain\n\n");
    std::printf("| file | default | placed | gain |\n|---|---|---|---|\n");
    for (const auto& row : rows) {
      const size_t moved = row.decoders.size() - 1;
      std::printf("| %s | %s | %s | %s |\n", row.name.c_str(), Rate(row, kOurs, false).c_str(),
                  Rate(row, moved, false).c_str(), Ratio(row, moved, kOurs).c_str());
    }
  }
  std::printf("\nMedian time of one decode, microseconds\n\n");
  std::printf("| file | ours | libpng | spng | stb_image |\n|---|---|---|---|---|\n");
  for (const auto& row : rows) {
    std::printf("| %s | %s | %s | %s | %s |\n", row.name.c_str(), Microseconds(row, 0).c_str(),
                Microseconds(row, 1).c_str(), Microseconds(row, 2).c_str(),
                Microseconds(row, 3).c_str());
  }
  std::printf("\nPeak heap of one decode, KiB (the floors: the inflated image data)\n\n");
  std::printf("| file | ours | libpng | spng | stb_image | zlib floor |%s ours, one thread |\n",
              isal ? " ISA-L floor |" : "");
  std::printf("|---|---|---|---|---|---|%s---|\n", isal ? "---|" : "");
  for (const auto& row : rows) {
    std::printf("| %s |", row.name.c_str());
    for (const auto& decoder : row.decoders) std::printf(" %s |", KiB(decoder.peak_heap).c_str());
    std::printf("\n");
  }
  return 0;
}
