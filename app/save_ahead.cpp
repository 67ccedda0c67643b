#include "app/save_ahead.h"

#include <exception>

#include "app/compose.h"
#include "platform/bitmap.h"
#include "platform/stream.h"

namespace app {

CanvasSaveAhead::~CanvasSaveAhead() = default;

void CanvasSaveAhead::Start(png::TPNGObject& image) noexcept {
  if (started_) return;
  started_ = true;
  // On one usable CPU the head start would only take time from the load.
  if (!png::HelpersAllowed(image.Settings.HelperThreads, true)) return;
  try {
    auto canvas = std::make_unique<png::TPNGObject>();
    // The save settings the loaded image hands on to the canvas it becomes.
    canvas->EncodeFilters = image.EncodeFilters;
    canvas->DeflateLevel = image.DeflateLevel;
    canvas->InterlaceOnSave = image.InterlaceOnSave;
    canvas->SetIdatSplitSize(image.IdatSplitSize());
    DrawCanvasFrom(image, *canvas);
    deflated_ = std::make_shared<png::TDeflatedImageData>();
    canvas->RecordImageData = deflated_;
    canvas_ = std::move(canvas);
    // Beside a load that keeps its own core busy, the move off it pays.
    const bool started = thread_.Start(
        [this] {
          platform::TMemoryStream out;
          canvas_->SaveToStream(out);
          saved_ = true;
        },
        true);
    if (!started) canvas_.reset();
  } catch (...) {
    canvas_.reset();
  }
}

std::shared_ptr<const png::TDeflatedImageData> CanvasSaveAhead::Finish() {
  if (!thread_.Running()) return nullptr;
  try {
    thread_.Join();
  } catch (...) {
    return nullptr;  // no head start: the real save deflates for itself
  }
  if (!saved_) return nullptr;
  return deflated_;
}

std::shared_ptr<const png::TDeflatedImageData> LoadForCanvas(png::TPNGObject& image,
                                                             const std::function<void()>& load) {
  LimitDecodeToCanvas(image);
  CanvasSaveAhead ahead;
  // Only a file whose rows go on past the canvas has data left to check
  // when its canvas rows are in.
  image.OnRowLimitReached = [&image, &ahead] {
    if (image.GetHeight() > kCanvasHeight) ahead.Start(image);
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

}  // namespace app
