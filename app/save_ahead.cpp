#include "app/save_ahead.h"

#include <exception>

#include "app/compose.h"
#include "platform/bitmap.h"
#include "platform/stream.h"
#include "platform/thread_placement.h"

namespace app {

CanvasSaveAhead::~CanvasSaveAhead() {
  if (thread_.joinable()) thread_.join();
}

void CanvasSaveAhead::Start(png::TPNGObject& image) noexcept {
  if (started_) return;
  started_ = true;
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
    thread_ = std::thread([this, core = platform::CurrentCore()] {
      platform::LeaveCore(core);
      try {
        platform::TMemoryStream out;
        canvas_->SaveToStream(out);
        saved_ = true;
      } catch (...) {
        // No head start: the real save deflates for itself.
      }
    });
    std::this_thread::yield();  // the thread runs, and moves to a core of its own
  } catch (...) {
    canvas_.reset();
  }
}

std::shared_ptr<const png::TDeflatedImageData> CanvasSaveAhead::Finish() {
  if (!thread_.joinable()) return nullptr;
  thread_.join();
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
