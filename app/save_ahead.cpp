#include "app/save_ahead.h"

#include <cstring>
#include <exception>

#include "app/compose.h"
#include "platform/bitmap.h"
#include "platform/cpu_count.h"
#include "platform/stream.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"

namespace app {

namespace {

bool SameSaveSettings(const png::TPNGObject& a, const png::TPNGObject& b) {
  // The gamma tables count too: the store is written back through the inverse one.
  return a.EncodeFilters == b.EncodeFilters && a.DeflateLevel == b.DeflateLevel &&
         a.InterlaceOnSave == b.InterlaceOnSave && a.IdatSplitSize() == b.IdatSplitSize() &&
         a.GammaLookup == b.GammaLookup && a.InverseGammaLookup == b.InverseGammaLookup;
}

bool SameFields(const png::THeaderFields& a, const png::THeaderFields& b) {
  return a.Width == b.Width && a.Height == b.Height && a.BitDepth == b.BitDepth &&
         a.ColorType == b.ColorType && a.CompressionMethod == b.CompressionMethod &&
         a.FilterMethod == b.FilterMethod && a.InterlaceMethod == b.InterlaceMethod;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, uint64_t count) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::memcmp(a, b, static_cast<size_t>(count)) == 0;
}

bool SameStore(const png::TChunkIHDR& a, const png::TChunkIHDR& b) {
  const png::PixelLayout& layout = a.StoreLayout;
  return SameFields(a.HeaderFields, b.HeaderFields) && layout.FitsStore(b.StoreLayout) &&
         b.StoreLayout.FitsStore(layout) && layout.color == b.StoreLayout.color &&
         layout.bit_depth == b.StoreLayout.bit_depth &&
         SameBytes(a.PixelRows, b.PixelRows, layout.StoreBytes()) &&
         SameBytes(a.AlphaPlane.get(), b.AlphaPlane.get(), layout.AlphaBytes()) &&
         std::memcmp(a.BitmapDescription.bmiColors, b.BitmapDescription.bmiColors,
                     sizeof a.BitmapDescription.bmiColors) == 0;
}

// Image data and end chunks write what the header and store say; any other
// class has contents of its own, which are not compared.
bool WritesOnlyTheStore(const png::TChunk& chunk) {
  const png::TChunkClass& cls = chunk.GetClass();
  return (&cls == &png::TChunkIDAT::Class || &cls == &png::TChunkIEND::Class) &&
         chunk.PayloadSize() == 0;
}

}  // namespace

bool SavesAlike(const png::TPNGObject& a, const png::TPNGObject& b) {
  if (!SameSaveSettings(a, b) || !a.HeaderPresent() || !b.HeaderPresent()) return false;
  const uint32_t count = a.ChunkList.SlotCount();
  if (b.ChunkList.SlotCount() != count) return false;
  // The header writes its payload anew from its fields.
  for (uint32_t i = 1; i < count; ++i) {
    const png::TChunk& mine = *a.ChunkList.ChunkAt(i);
    const png::TChunk& theirs = *b.ChunkList.ChunkAt(i);
    if (&mine.GetClass() != &theirs.GetClass() || !WritesOnlyTheStore(mine) ||
        !WritesOnlyTheStore(theirs)) {
      return false;
    }
  }
  return SameStore(a.HeaderChunk(), b.HeaderChunk());
}

CanvasSaveAhead::~CanvasSaveAhead() = default;

void CanvasSaveAhead::Start(png::TPNGObject& image) noexcept {
  if (started_) return;
  started_ = true;
  // Without a CPU of its own (one usable CPU, or a batch keeping the others
  // busy) the head start would only take time from the load.
  if (!png::HelpersAllowed(image.Settings.HelperThreads, platform::FreeCpuCount() >= 2)) return;
  try {
    auto canvas = std::make_unique<png::TPNGObject>();
    // The save settings the loaded image hands on to the canvas it becomes.
    canvas->EncodeFilters = image.EncodeFilters;
    canvas->DeflateLevel = image.DeflateLevel;
    canvas->InterlaceOnSave = image.InterlaceOnSave;
    canvas->SetIdatSplitSize(image.IdatSplitSize());
    DrawCanvasFrom(image, *canvas);
    canvas_ = std::move(canvas);
    // Beside a load that keeps its own core busy, the move off it pays.
    const bool started = thread_.Start(
        [this] {
          platform::TMemoryStream out;
          canvas_->SaveToStream(out);
          bytes_ = out.Bytes();
          saved_ = true;
        },
        true);
    if (!started) canvas_.reset();
  } catch (...) {
    canvas_.reset();
  }
}

std::unique_ptr<const SavedCanvas> CanvasSaveAhead::Finish() {
  if (!thread_.Running()) return nullptr;
  try {
    thread_.Join();
  } catch (...) {
    return nullptr;  // no head start: the real save writes for itself
  }
  if (!saved_) return nullptr;
  auto saved = std::make_unique<SavedCanvas>();
  saved->canvas = std::move(canvas_);
  saved->bytes = std::move(bytes_);
  return saved;
}

// Saving ahead against not, the command's steps on 2 CPUs (bench/command_steps
// --time); MiB: filtered bytes still to inflate once the canvas rows are in:
//   0.13-0.5 MiB (300 x 300 RGBA, 312 x 442 RGBA, 512 x 512 grey,
//   935 x 534 palette, 1276 x 1024 Adam7 palette)      0.71-0.97
//   0.36 MiB (768 x 512 Adam7 RGB)                      0.80-1.02
//   0.7-1.3 MiB (768 x 512 and 512 x 768 RGB photos, 935 x 534 RGBA,
//   1276 x 1024 palette)                                1.06-1.12
//   4.8-22 MiB (drawings, scans, photos)                1.02-1.60
// The save takes 1-10 ms, the helper's a little more: too short a rest of
// the load only adds a second draw, a compare and a thread.
bool SaveAheadPays(uint32_t height, uint64_t row_bytes, bool adam7) {
  if (height <= static_cast<uint32_t>(kCanvasHeight)) return false;
  // An interlaced image's canvas rows are in once its last pass, every other
  // row, is past them.
  const uint64_t rows_left = (height - static_cast<uint32_t>(kCanvasHeight)) / (adam7 ? 2 : 1);
  return rows_left * (row_bytes + 1) >= (uint64_t{640} << 10);
}

std::unique_ptr<const SavedCanvas> LoadForCanvas(png::TPNGObject& image,
                                                 const std::function<void()>& load) {
  LimitDecodeToCanvas(image);
  CanvasSaveAhead ahead;
  // Only a file whose rows go on well past the canvas has data left to
  // check when its canvas rows are in.
  image.OnRowLimitReached = [&image, &ahead] {
    if (SaveAheadPays(static_cast<uint32_t>(image.GetHeight()),
                      image.HeaderChunk().StoreLayout.scanline_bytes, image.InterlaceOnSave == 1)) {
      ahead.Start(image);
    }
  };
  try {
    load();
  } catch (...) {
    image.OnRowLimitReached = nullptr;
    throw;
  }
  image.OnRowLimitReached = nullptr;
  return ahead.Finish();
}

void SaveCanvas(png::TPNGObject& canvas, const SavedCanvas* ahead, platform::TStream& stream) {
  if (ahead && ahead->canvas && SavesAlike(*ahead->canvas, canvas)) {
    stream.Write(ahead->bytes.data(), static_cast<int64_t>(ahead->bytes.size()));
    return;
  }
  canvas.SaveToStream(stream);
}

void SaveCanvasToFile(png::TPNGObject& canvas, const SavedCanvas* ahead, const std::string& path) {
  platform::TFileStream stream(path, platform::FileMode::Create);
  SaveCanvas(canvas, ahead, stream);
  stream.Close();
}

}  // namespace app
