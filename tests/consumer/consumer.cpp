// Uses the object model through the installed headers: loads the PNG file
// named first and prints its size, the class of its header chunk found by
// type, and the library version it was built against; then loads the second
// file, which is not a PNG, and must catch the codec's own error class, thrown
// inside the library, by its type.
#include <cstdio>

#include <pngcanvas/platform/exception.h>
#include <pngcanvas/png/chunks/ihdr_chunk.h>
#include <pngcanvas/png/image.h>
#include <pngcanvas/version.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer FILE.png NOT-A-PNG\n");
    return 2;
  }
  try {
    png::TPNGObject image;
    image.LoadFromFile(argv[1]);
    const png::TChunkIHDR* header = image.ChunkList.FirstOfClass<png::TChunkIHDR>();
    std::printf("%d x %d, %s, pngcanvas %s\n", image.GetWidth(), image.GetHeight(),
                header ? header->GetClass().class_name.data() : "no header",
                PNGCANVAS_VERSION_STRING);
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName().c_str(), e.Message().c_str());
    return 1;
  }
  try {
    png::TPNGObject image;
    image.LoadFromFile(argv[2]);
    std::fprintf(stderr, "consumer: %s loaded, but it is not a PNG file\n", argv[2]);
    return 1;
  } catch (const png::EPNGInvalidFileHeader& e) {
    std::printf("caught %s\n", e.ClassName().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "consumer: caught another error than EPNGInvalidFileHeader: %s\n",
                 e.what());
    return 1;
  }
  return 0;
}
