// The seven passes of the Adam7 interlace method, shared by the image data
// decoder and encoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace png {

struct Adam7Pass {
  uint8_t starting_row;
  uint8_t starting_column;
  uint8_t row_step;
  uint8_t column_step;
};

// Which pass each pixel of an 8 x 8 tile belongs to:
//
//   1 6 4 6 2 6 4 6
//   7 7 7 7 7 7 7 7
//   5 6 5 6 5 6 5 6
//   7 7 7 7 7 7 7 7
//   3 6 4 6 3 6 4 6
//   7 7 7 7 7 7 7 7
//   5 6 5 6 5 6 5 6
//   7 7 7 7 7 7 7 7
//
// Index 0 is pass 1.
inline constexpr std::array<Adam7Pass, 7> Adam7Passes = {{
    {0, 0, 8, 8},
    {0, 4, 8, 8},
    {4, 0, 8, 4},
    {0, 2, 4, 4},
    {2, 0, 4, 2},
    {0, 1, 2, 2},
    {1, 0, 2, 1},
}};

// The columns of an image row that a pass visits: first, first + step, ...
// while below the width. A whole row is the pass with first 0 and step 1.
struct PassColumns {
  uint32_t first;
  uint32_t step;
};

inline constexpr PassColumns kWholeRowColumns = {0, 1};

// The columns of pass 1 to 7.
constexpr PassColumns Adam7Columns(int pass) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  return {p.starting_column, p.column_step};
}

// Pixels of one image row that fall in the pass (pass 1 to 7); 0 when the
// pass has no column below width.
constexpr int64_t Adam7PassWidth(int64_t width, int pass) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  if (width <= p.starting_column) return 0;
  return (width - p.starting_column + p.column_step - 1) / p.column_step;
}

// Rows of the image that fall in the pass.
constexpr int64_t Adam7PassHeight(int64_t height, int pass) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  if (height <= p.starting_row) return 0;
  return (height - p.starting_row + p.row_step - 1) / p.row_step;
}

}  // namespace png
