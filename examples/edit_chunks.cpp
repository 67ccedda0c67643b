// Finds chunks by class, names them by type and removes the text chunks of a
// PNG file; given a second path, saves the result there.
//   edit_chunks IN.png [OUT.png]
#include <cstdio>
#include <memory>

#include <pngcanvas/png/chunks/ihdr_chunk.h>
#include <pngcanvas/png/chunks/text_chunk.h>
#include <pngcanvas/png/image.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: edit_chunks IN.png [OUT.png]\n");
    return 2;
  }
  try {
    png::TPNGObject image;
    image.LoadFromFile(argv[1]);
    // The first chunk of a class, or of a class derived from it (nullptr when none).
    const png::TChunkIHDR* header = image.ChunkList.FirstOfClass<png::TChunkIHDR>();
    std::printf("%u x %u, bit depth %u, colour type %u\n", header->HeaderFields.Width,
                header->HeaderFields.Height, header->HeaderFields.BitDepth,
                header->HeaderFields.ColorType);
    for (uint32_t i = 0; i < image.ChunkList.SlotCount(); ++i) {
      const png::TChunk* chunk = image.ChunkList.ChunkAt(i);
      std::printf("%s %s\n", chunk->ChunkType.Text().c_str(), chunk->GetClass().class_name.data());
    }
    // zTXt chunks derive from tEXt: this finds both kinds.
    while (png::TChunktEXt* text = image.ChunkList.FirstOfClass<png::TChunktEXt>()) {
      // Extract takes the chunk out of the list and hands it to you, owned.
      const std::unique_ptr<png::TChunktEXt> removed = image.ChunkList.Extract(text);
      std::printf("removed %s %s\n", removed->ChunkType.Text().c_str(), removed->Keyword.c_str());
    }
    if (argc > 2) {
      image.SaveToFile(argv[2]);
      std::printf("saved to %s\n", argv[2]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "edit_chunks: %s\n", error.what());
    return 1;
  }
  return 0;
}
