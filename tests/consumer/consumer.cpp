// Loads the PNG file named by its argument through the installed headers and
// prints its size and the library version it was built against.
#include <cstdio>

#include <pngcanvas/platform/exception.h>
#include <pngcanvas/png/image.h>
#include <pngcanvas/version.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer FILE.png\n");
    return 2;
  }
  try {
    png::TPNGObject image;
    image.LoadFromFile(argv[1]);
    std::printf("%d x %d, pngcanvas %s\n", image.GetWidth(), image.GetHeight(),
                PNGCANVAS_VERSION_STRING);
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName().c_str(), e.Message().c_str());
    return 1;
  }
  return 0;
}
