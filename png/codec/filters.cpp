#include "png/codec/filters.h"

#include <algorithm>

namespace png {

namespace {

// Each kernel is one plain pass over the row; bytes 0 .. distance - 1 have no
// left neighbour (it counts as 0).

void UndoSub(uint8_t* row, size_t size, size_t distance) {
  for (size_t i = distance; i < size; ++i)
    row[i] = static_cast<uint8_t>(row[i] + row[i - distance]);
}

void UndoUp(uint8_t* row, const uint8_t* prior, size_t size) {
  for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

void UndoAverage(uint8_t* row, const uint8_t* prior, size_t size, size_t distance) {
  const size_t head = std::min(distance, size);
  for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
  for (size_t i = head; i < size; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + ((row[i - distance] + prior[i]) >> 1));
  }
}

void UndoPaeth(uint8_t* row, const uint8_t* prior, size_t size, size_t distance) {
  const size_t head = std::min(distance, size);
  // With left and upper-left both 0 the predictor is the byte above.
  for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
  for (size_t i = head; i < size; ++i) {
    row[i] = static_cast<uint8_t>(row[i] +
                                  PaethNeighbour(row[i - distance], prior[i], prior[i - distance]));
  }
}

}  // namespace

void UnfilterScanline(uint8_t filter_type, uint8_t* row, const uint8_t* prior, size_t size,
                      size_t distance) {
  if (distance == 0) distance = 1;  // never read left of the row
  switch (static_cast<RowFilter>(filter_type)) {
    case RowFilter::Sub:
      UndoSub(row, size, distance);
      break;
    case RowFilter::Up:
      UndoUp(row, prior, size);
      break;
    case RowFilter::Average:
      UndoAverage(row, prior, size, distance);
      break;
    case RowFilter::Paeth:
      UndoPaeth(row, prior, size, distance);
      break;
    default:
      break;  // None, and the undefined types 5 to 255
  }
}

}  // namespace png
