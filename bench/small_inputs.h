// Small images as icons and favicons are, made here so every machine measures
// the same files: a 16 x 16 palette 2-bit favicon, a 44 x 44 grey+alpha icon,
// RGB and RGBA icons of 16 to 128 pixels, and a 2158 x 178 RGB screenshot
// strip saved with every row filter None (the rows a decode can store
// straight from the inflated data).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct NamedInput {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The screenshot strip is cut from shared_dir's corpus diagram where it is
// there, else drawn as lines of text-like marks.
std::vector<NamedInput> SmallInputs(const std::string& shared_dir);

}  // namespace bench
