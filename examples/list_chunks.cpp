// Lists a PNG file's chunks; given a second path, adds a tEXt chunk before
// IEND and saves the image there.
//   list_chunks IN.png [OUT.png]
#include <cstdio>
#include <memory>
#include <utility>

#include <pngcanvas/png/chunks/text_chunk.h>
#include <pngcanvas/png/image.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: list_chunks IN.png [OUT.png]\n");
    return 2;
  }
  try {
    png::TPNGObject image;
    image.LoadFromFile(argv[1]);
    for (uint32_t i = 0; i < image.ChunkList.SlotCount(); ++i) {
      const png::TChunk* chunk = image.ChunkList.ChunkAt(i);
      std::printf("%.4s %u bytes\n", reinterpret_cast<const char*>(chunk->ChunkType.bytes.data()),
                  chunk->PayloadSize());
    }
    if (argc > 2) {
      // A chunk is made for its image; the list takes it and owns it.
      auto text = std::make_unique<png::TChunktEXt>(image);
      text->Keyword = "Comment";
      text->TextString = "Added by list_chunks";
      image.ChunkList.Insert(image.ChunkList.SlotCount() - 1, std::move(text));  // before IEND
      image.SaveToFile(argv[2]);
      std::printf("added tEXt Comment, saved to %s\n", argv[2]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "list_chunks: %s\n", error.what());
    return 1;
  }
  return 0;
}
