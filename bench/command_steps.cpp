// The command's steps, as app/main.cpp runs them, with the helper-thread
// setting given: what the batch benchmark (batch_bench.sh) sets the tool's
// auto against never with. The tool itself keeps auto, its only behaviour.
//
//   command_steps --helpers auto|never --out-dir DIR IN.png ...
//     writes each IN's canvas to DIR under IN's file name; exit code 1 when
//     any input failed (the error on standard error), as the tool.
//   command_steps --time N --out-dir DIR IN.png ...
//     runs each IN N times with auto and with never, interleaved, in this one
//     process, and prints the median milliseconds of each: which files the
//     helpers pay on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/compose.h"
#include "app/save_ahead.h"
#include "platform/exception.h"
#include "png/image.h"

namespace {

void RunCommand(const std::string& input, const std::string& output, uint32_t helper_threads,
                bool save_ahead = true) {
  png::TPNGObject image;
  image.Settings.PlaceHelpersOffCaller = true;
  image.Settings.HelperThreads = helper_threads;
  if (!save_ahead) {  // the decode worker alone: what the save-ahead adds is told apart
    app::LimitDecodeToCanvas(image);
    image.LoadFromFile(input);
    app::ComposeOntoCanvas(image);
    app::SaveCanvasToFile(image, nullptr, output);
    return;
  }
  const auto ahead = app::LoadForCanvas(image, [&] { image.LoadFromFile(input); });
  app::ComposeOntoCanvas(image);
  app::SaveCanvasToFile(image, ahead.get(), output);
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

double MedianMs(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

double TimedMs(const std::string& input, const std::string& output, uint32_t helper_threads,
               bool save_ahead = true) {
  const auto start = std::chrono::steady_clock::now();
  RunCommand(input, output, helper_threads, save_ahead);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void TimeBoth(const std::string& input, const std::string& output, int rounds) {
  std::vector<double> with_auto, with_never, decode_only;
  RunCommand(input, output, 0);  // warm-up
  for (int round = 0; round < rounds; ++round) {
    // Alternate which goes first; an untimed run between keeps what a run
    // with threads leaves behind off the next one's time.
    const bool auto_first = round % 2 == 0;
    RunCommand(input, output, 0);
    (auto_first ? with_auto : with_never)
        .push_back(TimedMs(input, output, auto_first ? png::kAutoHelperThreads : 0));
    RunCommand(input, output, 0);
    (auto_first ? with_never : with_auto)
        .push_back(TimedMs(input, output, auto_first ? 0 : png::kAutoHelperThreads));
    RunCommand(input, output, 0);
    decode_only.push_back(TimedMs(input, output, png::kAutoHelperThreads, false));
  }
  const double a = MedianMs(with_auto), n = MedianMs(with_never), d = MedianMs(decode_only);
  std::printf("| %s | %.3f | %.3f | %.2f | %.3f | %.2f |\n", FileName(input).c_str(), n, a, n / a,
              d, n / d);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t helper_threads = png::kAutoHelperThreads;
  std::string out_dir = ".";
  int failed = 0;
  int rounds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--helpers" && i + 1 < argc) {
      helper_threads = std::strcmp(argv[++i], "never") == 0 ? 0 : png::kAutoHelperThreads;
    } else if (arg == "--out-dir" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (arg == "--time" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
      std::printf("| file | never, ms | auto, ms | gain | decode worker only, ms | gain |\n");
      std::printf("|---|---|---|---|---|---|\n");
    } else {
      try {
        if (rounds > 0) {
          TimeBoth(arg, out_dir + "/" + FileName(arg), rounds);
          continue;
        }
        RunCommand(arg, out_dir + "/" + FileName(arg), helper_threads);
      } catch (const platform::Exception& error) {
        std::fprintf(stderr, "%s: %s\n", arg.c_str(), error.Message().c_str());
        failed = 1;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", arg.c_str(), error.what());
        failed = 1;
      }
    }
  }
  return failed;
}
