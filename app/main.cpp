// pngcanvas IN OUT: decodes the PNG at IN, draws it on a black 256 x 192
// canvas and writes the canvas as a PNG at OUT. Any failure shows one report
// on standard error and ends with exit code 1.
#include <cstdio>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>

#include "app/compose.h"
#include "app/report.h"
#include "app/save_ahead.h"
#include "platform/exception.h"
#include "png/image.h"

namespace {

std::string ModuleName(const char* argv0) {
  const std::string path = argv0 ? argv0 : "pngcanvas";
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ShowFailure(const std::string& module, const std::string& class_name, const void* address,
                 const std::string& message) {
  const std::string text = app::FormatFailureReport(class_name, module, address, message);
  std::fprintf(stderr, "%s\n%s", app::kReportTitle, text.c_str());
  std::fflush(stderr);
}

int Run(int argc, char** argv) {
#ifdef __GLIBC__
  // One short process: blocks it frees are reused rather than unmapped, so
  // the canvas, its store and zlib's state made a second time (after the
  // save made ahead) touch pages already mapped instead of faulting in new.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  // An absent argument reads as an empty path; the file layer reports it.
  const std::string input = argc > 1 ? argv[1] : "";
  const std::string output = argc > 2 ? argv[2] : "";
  png::TPNGObject image;
  // The command keeps its own core busy inflating: its helpers move off it.
  image.Settings.PlaceHelpersOffCaller = true;
  const auto ahead = app::LoadForCanvas(image, [&] { image.LoadFromFile(input); });
  app::ComposeOntoCanvas(image);
  app::SaveCanvasToFile(image, ahead.get(), output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string module = ModuleName(argc > 0 ? argv[0] : nullptr);
  try {
    return Run(argc, argv);
  } catch (const platform::Exception& error) {
    ShowFailure(module, error.ClassName(), error.ExceptAddress(), error.Message());
  } catch (const std::bad_alloc&) {
    ShowFailure(module, "EOutOfMemory", nullptr, platform::kOutOfMemoryMessage);
  } catch (const std::exception& error) {
    ShowFailure(module, "Exception", nullptr, error.what());
  }
  return 1;
}
