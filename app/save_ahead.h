// Deflating the canvas ahead of the save. The rows that land on the canvas
// are loaded long before the load ends: the rest of a large file is read
// only to be checked. Once they are in, a first canvas is drawn from them and
// saved on a thread of its own, in memory, recording its deflated image
// data, while the load goes on. The real save then reuses that deflate only
// if the real canvas gives the very same image data stream and settings, so
// the output is always what a save without the head start writes.
#pragma once

#include <functional>
#include <memory>

#include "png/codec/helper_thread.h"
#include "png/image.h"

namespace app {

class CanvasSaveAhead {
 public:
  CanvasSaveAhead() = default;
  ~CanvasSaveAhead();
  CanvasSaveAhead(const CanvasSaveAhead&) = delete;
  CanvasSaveAhead& operator=(const CanvasSaveAhead&) = delete;

  // Draws the canvas from the image as it stands and starts saving it. Only
  // the first call does anything; any failure only means no head start.
  void Start(png::TPNGObject& image) noexcept;
  // Waits for the saving thread: the deflated image data for the real save
  // to reuse, or null when there is none.
  std::shared_ptr<const png::TDeflatedImageData> Finish();

 private:
  bool started_ = false;
  bool saved_ = false;
  std::unique_ptr<png::TPNGObject> canvas_;
  std::shared_ptr<png::TDeflatedImageData> deflated_;
  png::HelperThread thread_;
};

// Runs load (which loads image, from a file or a stream) for the canvas:
// only the canvas rows are stored, and where the image goes on below them the
// canvas is deflated ahead. Returns what the canvas's save may reuse (null
// when nothing was done ahead). What load raises passes through.
std::shared_ptr<const png::TDeflatedImageData> LoadForCanvas(png::TPNGObject& image,
                                                             const std::function<void()>& load);

}  // namespace app
