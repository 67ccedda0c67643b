// Peak resident memory of the command, one run per input: the catalogue of
// hostile files, a few generated large valid images and the real-world corpus.
// Every hostile file under 1 KB must stay below 64 MiB; the exit status is 1
// when one does not.
//
// Usage: memory_bench [--no-generated] [CORPUS_FOLDER ...]
//   Without folders, the real-world corpus beside the source tree is used.
//   PNGCANVAS_BIN overrides the command measured (default: the one built here).
//
//        memory_bench --heap [FILE.png | FOLDER ...]
//   Peak heap of one decode in this process, ours beside libpng's, with the
//   pixel store ours fills (libpng's own output is inside its peak): the
//   generated small images (bench/small_inputs.h) and the files of the
//   folders under 64 KiB (default: the real-world corpus).
#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/heap_count.h"
#include "bench/peer_decoders.h"
#include "bench/small_inputs.h"
#include "platform/exception.h"
#include "platform/memory_view_stream.h"
#include "platform/stream.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/image.h"
#include "support/hostile_files.h"
#include "support/png_builder.h"

namespace {

using testing_support::Bytes;

// The limit applies to sizes strictly below this: a file of 1023 bytes is checked, one of 1024 is
// not.
constexpr size_t kSmallFile = 1024;
constexpr double kSmallFileLimitMiB = 64.0;

struct Measurement {
  int exit_code = -1;
  double peak_mib = 0;
  double seconds = 0;
};

// The result goes to execl, which does not search PATH, so an override has to be a path to the
// program and not a bare command name.
std::string Command() {
  if (const char* env = std::getenv("PNGCANVAS_BIN")) return env;
  return PNGCANVAS_BINARY;
}

// Resident size of this process now, in MiB.
double OwnResidentMiB() {
  long pages = 0, resident = 0;
  // The second field of statm is the resident size in pages, hence the scaling by page size: 2560
  // pages of 4096 bytes are 10 MiB. If the file can't be opened or parsed, the result is 0.
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Runs the command on input, output to out, standard error discarded. The
// child's peak from wait4 starts at what it shares with this process when
// forked, so this process gives its free memory back first.
Measurement Measure(const std::string& input, const std::string& out) {
  const std::string program = Command();
  malloc_trim(0);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child leaves through _exit so that it doesn't flush stdio buffers copied from the
    // parent, which could print table rows twice. Codes 97 and 98 in the exit column mean that the
    // redirection or the exec failed.
    if (!freopen("/dev/null", "w", stderr)) _exit(97);
    execl(program.c_str(), program.c_str(), input.c_str(), out.c_str(),
          static_cast<char*>(nullptr));
    _exit(98);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child. RUSAGE_CHILDREN would give the largest peak of all
  // children so far and hide smaller later ones.
  wait4(pid, &status, 0, &usage);
  Measurement m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A child killed by a signal is shown the way shells do it: signal 9 becomes 137, signal 11
  // becomes 139.
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  return m;
}

// Deflates rows of row_bytes bytes (filter type 0 each) that fill writes, one
// row at a time, without holding the raw image.
Bytes DeflateRows(size_t rows, size_t row_bytes, const std::function<void(size_t, Bytes&)>& fill) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
  Bytes out, row(row_bytes + 1, 0), window(1 << 16);
  // The loop makes one pass more than there are rows. That last pass supplies no input and only
  // finishes the stream, so even zero rows give a complete zlib stream.
  for (size_t y = 0; y <= rows; ++y) {
    const bool last = y == rows;
    if (!last) {
      // The row buffer is reused and fill receives all of it, filter byte included. A fill
      // function must therefore write from index 1 on.
      row[0] = 0;
      fill(y, row);
    }
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int code;
    do {
      z.next_out = window.data();
      z.avail_out = static_cast<uInt>(window.size());
      code = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), window.data(), window.data() + (window.size() - z.avail_out));
    } while (z.avail_out == 0 || (last && code != Z_STREAM_END));
  }
  deflateEnd(&z);
  return out;
}

// The extra chunks go between IHDR and the first IDAT, where PLTE and tRNS have to be, in that
// order. The fill function must suit the row size computed here.
Bytes LargePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t color_type,
               const Bytes& extra_chunks, const std::function<void(size_t, Bytes&)>& fill) {
  const int channels = color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
  // Rows are rounded up to whole bytes: 65535 pixels of 1 bit take (65535 + 7) / 8 = 8192 bytes.
  // Widening to size_t first keeps the product out of 32-bit arithmetic.
  const size_t row_bytes = (size_t{width} * depth * channels + 7) / 8;
  const Bytes data = DeflateRows(height, row_bytes, fill);
  Bytes file = testing_support::Concat({testing_support::Signature(),
                                        testing_support::Ihdr(width, height, depth, color_type),
                                        extra_chunks});
  // IDAT chunks of 1 MiB, as encoders split them.
  for (size_t at = 0; at < data.size(); at += size_t{1} << 20) {
    const size_t n = std::min(data.size() - at, size_t{1} << 20);
    const Bytes chunk = testing_support::Chunk(
        "IDAT",
        Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n)));
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  const Bytes end = testing_support::Iend();
  file.insert(file.end(), end.begin(), end.end());
  return file;
}

// Only the compressed files are held in memory, all of them together until the caller has written
// them out. The raw pixels never exist as a whole: the 8192 x 8192 RGBA image alone would take 256
// MiB.
std::vector<testing_support::HostileFile> GeneratedLargeFiles() {
  Bytes palette(3 * 256, 128);
  for (size_t i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i);
    palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
  }
  Bytes trns(256);
  // Each palette index gets its own alpha, from 0 for entry 0 to 255 for entry 255, so the image
  // has partial transparency throughout.
  for (int i = 0; i < 256; ++i) trns[i] = static_cast<uint8_t>(i);
  const Bytes palette_chunks = testing_support::Concat(
      {testing_support::Chunk("PLTE", palette), testing_support::Chunk("tRNS", trns)});
  auto gradient = [](size_t y, Bytes& row) {
    // Integer division makes the steps uneven: in row 0, bytes 1, 2 and 3 become 1, 2 and 4. The
    // cast then wraps the value modulo 256.
    for (size_t i = 1; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i + y) * 7 / 5);
  };
  auto zeros = [](size_t, Bytes& row) { std::fill(row.begin() + 1, row.end(), uint8_t{0}); };
  // Sixty-four compressed texts of 16,000,000 bytes each, every one within
  // the per-chunk limit: about 1 GB of text from a 1 MB file.
  Bytes texts;
  {
    // A zTXt payload is the keyword, a zero terminator, a compression method byte (0 for deflate)
    // and then the zlib stream.
    Bytes payload = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes packed = testing_support::Deflate(Bytes(16000000, 'a'), 9);
    payload.insert(payload.end(), packed.begin(), packed.end());
    const Bytes chunk = testing_support::Chunk("zTXt", payload);
    // The text is compressed once and the same finished chunk repeated, so building the file never
    // needs the full gigabyte.
    for (int i = 0; i < 64; ++i) texts.insert(texts.end(), chunk.begin(), chunk.end());
  }
  return {
      {"ztxt-64-texts-of-16mb.png", LargePng(4, 4, 8, 2, texts, zeros), ""},
      {"large-8192x8192-rgba-gradient.png", LargePng(8192, 8192, 8, 6, {}, gradient), ""},
      {"large-12000x12000-palette-alpha.png",
       LargePng(12000, 12000, 8, 3, palette_chunks, gradient), ""},
      {"large-65535x65535-grey1-zeros.png", LargePng(65535, 65535, 1, 0, {}, zeros), ""},
      {"large-65535x2048-rgb16-zeros.png", LargePng(65535, 2048, 16, 2, {}, zeros), ""},
  };
}

std::vector<std::string> PngFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  // A folder that can't be opened yields an empty list and no error.
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // The suffix match is case-sensitive, and the length test leaves out a file named just
      // ".png".
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        files.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  // readdir returns names in no particular order, so sorting keeps the table the same from run to
  // run.
  std::sort(files.begin(), files.end());
  return files;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct HeapFigures {
  size_t ours = 0, store = 0, libpng = 0;
  bool failed = false;
};

// One decode each, the second of two so that one-time set-up (the CPU
// check, first-use tables) is not counted.
HeapFigures MeasureHeap(const Bytes& file) {
  HeapFigures figures;
  for (int round = 0; round < 2; ++round) {
    bench::StartHeapCount();
    {
      png::TPNGObject image;
      platform::TMemoryViewStream stream(file.data(), file.size());  // no copy
      try {
        image.LoadFromStream(stream);
        const png::PixelLayout& layout = image.HeaderChunk().StoreLayout;
        figures.store = static_cast<size_t>(layout.StoreBytes() + layout.AlphaBytes());
      } catch (const platform::Exception&) {
        figures.failed = true;
      }
    }
    bench::StopHeapCount();
    figures.ours = bench::PeakHeapBytes();
    bench::StartHeapCount();
    {
      Bytes out;
      if (bench::DecodeWithLibpng(file, out) == 0) figures.failed = true;
    }
    bench::StopHeapCount();
    figures.libpng = bench::PeakHeapBytes();
  }
  return figures;
}

int HeapMain(const std::vector<std::string>& paths) {
  std::vector<bench::NamedInput> inputs = bench::SmallInputs(PNGCANVAS_SHARED_DIR);
  std::vector<std::string> folders;
  for (const auto& path : paths) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      folders.push_back(path);
    } else {
      inputs.push_back({BaseName(path), testing_support::ReadFileBytes(path)});
    }
  }
  if (paths.empty()) folders.push_back(std::string(PNGCANVAS_SHARED_DIR) + "/corpus/real");
  for (const auto& folder : folders) {
    for (const auto& path : PngFilesIn(folder)) {
      Bytes bytes = testing_support::ReadFileBytes(path);
      if (bytes.size() < (size_t{64} << 10)) inputs.push_back({BaseName(path), std::move(bytes)});
    }
  }
  std::printf("Peak heap of one decode, KiB\n\n");
  std::printf(
      "| input | bytes | ours | store | libpng | libpng + store | ours / (libpng + store) |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const auto& input : inputs) {
    const HeapFigures f = MeasureHeap(input.bytes);
    const auto kib = [](size_t bytes) { return static_cast<double>(bytes) / 1024.0; };
    std::printf(
        "| %s | %zu | %.1f | %.1f | %.1f | %.1f | %s |\n", input.name.c_str(), input.bytes.size(),
        kib(f.ours), kib(f.store), kib(f.libpng), kib(f.libpng + f.store),
        f.failed
            ? "failed"
            : std::to_string(static_cast<double>(f.ours) / static_cast<double>(f.libpng + f.store))
                  .substr(0, 4)
                  .c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--heap") {
    return HeapMain(std::vector<std::string>(argv + 2, argv + argc));
  }
  bool generated = true;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-generated")
      generated = false;
    else
      folders.push_back(arg);
  }
  if (folders.empty()) folders.push_back(std::string(PNGCANVAS_SHARED_DIR) + "/corpus/real");

  char pattern[] = "/tmp/pngcanvas-memory-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string scratch = pattern;
  const std::string out = scratch + "/out.png";

  struct Input {
    std::string group, path;
  };
  std::vector<Input> inputs;
  for (const auto& file : testing_support::HostileFiles()) {
    const std::string path = scratch + "/" + file.name;
    testing_support::WriteFileBytes(path, file.bytes);
    inputs.push_back({"hostile", path});
  }
  if (generated) {
    std::fprintf(stderr, "memory_bench: generating large inputs...\n");
    for (const auto& file : GeneratedLargeFiles()) {
      const std::string path = scratch + "/" + file.name;
      testing_support::WriteFileBytes(path, file.bytes);
      inputs.push_back({"generated", path});
    }
  }
  for (const auto& folder : folders) {
    for (const auto& path : PngFilesIn(folder)) inputs.push_back({"corpus", path});
  }

  std::printf("%-10s %-48s %10s %5s %10s %8s\n", "group", "input", "bytes", "exit", "peak MiB",
              "seconds");
  int over = 0;
  for (const auto& input : inputs) {
    struct stat info {};
    if (stat(input.path.c_str(), &info) != 0) continue;
    const auto size = static_cast<size_t>(info.st_size);
    const Measurement m = Measure(input.path, out);
    const bool small = size < kSmallFile;
    const bool too_much = small && m.peak_mib >= kSmallFileLimitMiB;
    over += too_much ? 1 : 0;
    std::printf("%-10s %-48s %10zu %5d %10.1f %8.3f%s\n", input.group.c_str(),
                BaseName(input.path).c_str(), size, m.exit_code, m.peak_mib, m.seconds,
                too_much ? "  OVER 64 MiB" : "");
    std::fflush(stdout);
    if (input.group != "corpus") std::remove(input.path.c_str());
  }
  std::remove(out.c_str());
  rmdir(scratch.c_str());
  malloc_trim(0);
  std::printf("(each peak includes the %.1f MiB this process held when forking)\n",
              OwnResidentMiB());
  std::printf("%d hostile file(s) under 1 KB at or above 64 MiB peak\n", over);
  return over == 0 ? 0 : 1;
}
