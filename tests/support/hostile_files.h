// A catalogue of small hostile PNG files: huge headers over a few bytes,
// impossible chunk lengths, decompression bombs, palette indices without an
// entry, chunks out of order. The robustness tests run each through the
// command's path; the memory benchmark measures the command on them.
#pragma once

#include <string>
#include <vector>

#include "support/png_builder.h"

namespace testing_support {

struct HostileFile {
  std::string name;  // a file name for it, also its name in test output
  Bytes bytes;
  // Class of the error the command ends in, or empty when it succeeds.
  std::string outcome;
};

// Built on the first call (the bombs take a moment to compress).
const std::vector<HostileFile>& HostileFiles();

// Valid files with text, palette, transparency, gamma and time chunks, for
// cutting and bit flipping: a 4-bit palette image (Adam7), 16-bit RGBA (Adam7)
// and 2-bit grey.
std::vector<HostileFile> SmallValidFiles();

}  // namespace testing_support
