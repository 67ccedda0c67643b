// The command's whole path on memory streams: load, compose, save.
#include <cstdint>
#include <vector>

#include "app/compose.h"
#include "platform/stream.h"
#include "png/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TMemoryStream input(std::vector<uint8_t>(data, data + size));
  platform::TMemoryStream output;
  png::TPNGObject image;
  try {
    image.LoadFromStream(input);
    app::ComposeOntoCanvas(image);
    image.SaveToStream(output);
  } catch (const platform::Exception&) {
  }
  return 0;
}
