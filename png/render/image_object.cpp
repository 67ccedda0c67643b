// Making and freeing the image object, and its entry in the picture class's
// file formats. Its table of operations names the drawing and exchange
// operations of this layer, so the object is complete only here: the codec
// layer below supplies loading and saving and never calls upward.
#include <memory>

#include "png/image.h"

namespace png {

TPNGObject::TPNGObject() = default;

TPNGObject::~TPNGObject() {
  RemoveAllChunks();
  // The palette handle is made on demand by GetPalette.
  if (CachedPalette) platform::DeleteObject(CachedPalette);
}

namespace {

std::unique_ptr<platform::TGraphic> CreatePngObject() {
  return std::make_unique<TPNGObject>();
}

// Made before the globals of a user's program and kept until after they are
// gone, as the chunk class registry is.
constexpr int kFileFormatInitPriority = 200;  // 101 to 65535, lower first; plain globals come last

struct FileFormatEntry {
  FileFormatEntry() {
    platform::TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", "TPNGObject",
                                           &CreatePngObject);
  }
  ~FileFormatEntry() { platform::TPicture::UnregisterGraphicClass("TPNGObject"); }
};

[[gnu::init_priority(kFileFormatInitPriority)]] const FileFormatEntry file_format_entry;

}  // namespace

}  // namespace png
