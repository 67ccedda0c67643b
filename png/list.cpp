/*
 * Edits a vector of untyped pointers by slot number, testing signed indices against the size
 * before they are cast to size_t.
 */
#include "png/list.h"

#include <cstddef>

namespace png {

void TPNGPointerList::SetSlotCount(uint32_t k) {
  slots_.resize(k, nullptr);
  // resize alone would keep the capacity, so an emptied list asks for its memory back.
  if (k == 0) slots_.shrink_to_fit();
}

void TPNGPointerList::Append(void* p) {
  SetSlotCount(SlotCount() + 1);
  StoreAt(SlotCount() - 1, p);
}

void TPNGPointerList::Insert(int64_t i, void* p) {
  if (i < 0 || i > static_cast<int64_t>(slots_.size())) return;
  slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(i), p);
}

void* TPNGPointerList::ItemAt(int64_t i) const {
  if (i < 0 || i >= static_cast<int64_t>(slots_.size())) return nullptr;
  return slots_[static_cast<size_t>(i)];
}

void TPNGPointerList::StoreAt(int64_t i, void* p) {
  if (i < 0 || i >= static_cast<int64_t>(slots_.size())) return;
  slots_[static_cast<size_t>(i)] = p;
}

void* TPNGPointerList::Extract(void* p) {
  // Counts down, so of duplicates the highest slot goes; i-- > 0 stops without unsigned wrap.
  for (size_t i = slots_.size(); i-- > 0;) {
    if (slots_[i] == p) {
      slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
      return p;
    }
  }
  return nullptr;
}

}  // namespace png
