// Loads arbitrary bytes; on success saves the image as it stands, reloads
// that (the encoder sees every stored format), then draws it onto the canvas,
// imports the canvas and saves and reloads the result.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/compose.h"
#include "platform/stream.h"
#include "png/image.h"

namespace {

// A file we wrote ourselves must always load again.
void ReloadOrAbort(const platform::TMemoryStream& saved) {
  platform::TMemoryStream again(saved.Bytes());
  png::TPNGObject reloaded;
  try {
    reloaded.LoadFromStream(again);
  } catch (const platform::Exception&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TMemoryStream input(std::vector<uint8_t>(data, data + size));
  png::TPNGObject image;
  try {
    image.LoadFromStream(input);
  } catch (const platform::Exception&) {
    return 0;
  }
  try {
    platform::TMemoryStream saved;
    image.SaveToStream(saved);
    if (image.HeaderPresent() && image.GetWidth() > 0 && image.GetHeight() > 0) {
      ReloadOrAbort(saved);
    }
    (void)image.ReadPixel(0, 0);
    app::ComposeOntoCanvas(image);
    platform::TMemoryStream canvas;
    image.SaveToStream(canvas);
    ReloadOrAbort(canvas);
  } catch (const platform::Exception&) {
    // Errors of the family (a palette index without an entry, ...) are fine.
  }
  return 0;
}
