// Making and freeing the image object, and its entry in the picture class's
// file formats. Its table of operations names the drawing and exchange
// operations of this layer, so the object is complete only here: the codec
// layer below supplies loading and saving and never calls upward.
#include <memory>
#include <utility>

#include "png/image.h"

namespace png {

TPNGObject::TPNGObject() = default;

TPNGObject::~TPNGObject() {
  RemoveAllChunks();
  // The palette handle is made on demand by GetPalette.
  if (CachedPalette) platform::DeleteObject(CachedPalette);
}

TPNGObject::TPNGObject(TPNGObject&& other) noexcept
    : GammaLookup(other.GammaLookup),
      InverseGammaLookup(other.InverseGammaLookup),
      CachedPalette(std::exchange(other.CachedPalette, nullptr)),
      EncodeFilters(other.EncodeFilters),
      DeflateLevel(other.DeflateLevel),
      InterlaceOnSave(other.InterlaceOnSave),
      DecodeRowLimit(other.DecodeRowLimit),
      OnRowLimitReached(std::move(other.OnRowLimitReached)),
      Settings(other.Settings),
      InflatedTextBytes(other.InflatedTextBytes),
      idat_split_size_(other.idat_split_size_) {
  other.OnRowLimitReached = nullptr;
  ChunkList.TakeChunksOf(other.ChunkList);
  other.RemoveAllChunks();
}

TPNGObject& TPNGObject::operator=(TPNGObject&& other) noexcept {
  if (&other == this) return *this;
  RemoveAllChunks();
  if (CachedPalette) platform::DeleteObject(CachedPalette);
  GammaLookup = other.GammaLookup;
  InverseGammaLookup = other.InverseGammaLookup;
  CachedPalette = std::exchange(other.CachedPalette, nullptr);
  EncodeFilters = other.EncodeFilters;
  DeflateLevel = other.DeflateLevel;
  InterlaceOnSave = other.InterlaceOnSave;
  DecodeRowLimit = other.DecodeRowLimit;
  OnRowLimitReached = std::move(other.OnRowLimitReached);
  other.OnRowLimitReached = nullptr;
  Settings = other.Settings;
  InflatedTextBytes = other.InflatedTextBytes;
  idat_split_size_ = other.idat_split_size_;
  ChunkList.TakeChunksOf(other.ChunkList);
  other.RemoveAllChunks();
  return *this;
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
