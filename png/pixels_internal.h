// The plain-pixels layer inside: how DecodeOptions reach the image a decode
// loads into (for tests that check the mapping; users pass DecodeOptions).
#pragma once

#include "png/pixels.h"

namespace png {

// Copies the options that are the image's settings: helper threads and the
// text limits.
void ApplyDecodeOptions(TPNGObject& image, const DecodeOptions& options);

}  // namespace png
