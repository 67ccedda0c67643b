// Saving the canvas ahead. The rows that land on the canvas are loaded long
// before the load ends: the rest of a large file is read only to be checked.
// Once they are in, a first canvas is drawn from them and saved to memory on
// a thread of its own while the load goes on. At the end the command writes
// those bytes only if the real canvas has the very same chunks, pixels and
// save settings, which are all a save reads: the output is always what a
// save of the real canvas writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "png/codec/helper_thread.h"
#include "png/image.h"

namespace platform {
class TStream;
}

namespace app {

// A canvas as it was saved, and the bytes its save wrote.
struct SavedCanvas {
  std::unique_ptr<png::TPNGObject> canvas;
  std::vector<uint8_t> bytes;
};

class CanvasSaveAhead {
 public:
  CanvasSaveAhead() = default;
  ~CanvasSaveAhead();
  CanvasSaveAhead(const CanvasSaveAhead&) = delete;
  CanvasSaveAhead& operator=(const CanvasSaveAhead&) = delete;

  // Draws the canvas from the image as it stands and starts saving it. Only
  // the first call does anything; any failure only means no head start.
  void Start(png::TPNGObject& image) noexcept;
  // Waits for the saving thread: the canvas it saved, or null when there is none.
  std::unique_ptr<const SavedCanvas> Finish();

 private:
  bool started_ = false;
  bool saved_ = false;
  std::unique_ptr<png::TPNGObject> canvas_;
  std::vector<uint8_t> bytes_;
  png::HelperThread thread_;
};

// True when a save of a writes the same bytes as a save of b: the same
// settings, the same chunks (only header, image data and end, which carry
// nothing but the header's fields and pixel store) and the same store.
// Anything else is judged unequal.
bool SavesAlike(const png::TPNGObject& a, const png::TPNGObject& b);

// Whether saving ahead pays for an image of this height, PNG row bytes
// (filter byte excluded) and interlace: only where the load goes on long
// enough after the canvas rows to hide a canvas save behind it.
bool SaveAheadPays(uint32_t height, uint64_t row_bytes, bool adam7);

// Runs load (which loads image, from a file or a stream) for the canvas:
// only the canvas rows are stored, and where the image goes on below them the
// canvas is saved ahead (when SaveAheadPays). Returns that save (null when nothing was done ahead).
// What load raises passes through.
std::unique_ptr<const SavedCanvas> LoadForCanvas(png::TPNGObject& image,
                                                 const std::function<void()>& load);

// Saves canvas to stream: the bytes of ahead when its canvas saves alike,
// else a save of canvas itself.
void SaveCanvas(png::TPNGObject& canvas, const SavedCanvas* ahead, platform::TStream& stream);
// The same to a new file at path, as TPNGObject::SaveToFile opens it.
void SaveCanvasToFile(png::TPNGObject& canvas, const SavedCanvas* ahead, const std::string& path);

}  // namespace app
