/*
 * Backs the two lists with vectors: one of raw pointers, where an index out of range does nothing
 * or gives null, and one of owned chunks, where edits at such an index raise. A chunk gets in by
 * insertion only if it is already linked to the list's image, and taking over another list relinks
 * each chunk, so the owner link and the list that holds a chunk agree. Searches by address run
 * from the back.
 */
#include "png/list.h"

#include <cstddef>
#include <stdexcept>

namespace png {

void TPNGPointerList::SetSlotCount(uint32_t k) {
  // A vector keeps its capacity when it shrinks, so only the reset to zero slots asks for the
  // memory to be released.
  slots_.resize(k, nullptr);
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
  for (size_t i = slots_.size(); i-- > 0;) {
    if (slots_[i] == p) {
      slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
      return p;
    }
  }
  return nullptr;
}

namespace {

bool InRange(int64_t i, size_t size) {
  return i >= 0 && static_cast<uint64_t>(i) < size;
}

}  // namespace

TPNGList::~TPNGList() {
  Clear();
}

TChunk* TPNGList::ChunkAt(int64_t i) const {
  return InRange(i, chunks_.size()) ? chunks_[static_cast<size_t>(i)].get() : nullptr;
}

TChunk& TPNGList::At(int64_t i) const {
  if (!InRange(i, chunks_.size())) throw std::out_of_range("chunk index out of range");
  return *chunks_[static_cast<size_t>(i)];
}

int64_t TPNGList::IndexOf(const TChunk* chunk) const {
  if (!chunk) return -1;
  for (size_t i = chunks_.size(); i-- > 0;) {
    if (chunks_[i].get() == chunk) return static_cast<int64_t>(i);
  }
  return -1;
}

TChunk& TPNGList::InsertChunk(int64_t i, std::unique_ptr<TChunk> chunk) {
  if (i < 0 || static_cast<uint64_t>(i) > chunks_.size()) {
    throw std::out_of_range("chunk index out of range");
  }
  if (!chunk) throw std::invalid_argument("no chunk to insert");
  // A chunk reads its image's header and settings through its owner link.
  if (&chunk->OwnerImage() != owner_) {
    throw std::invalid_argument("the chunk was made for another image");
  }
  // Taken before the move below empties the pointer. It refers to the chunk, not to the slot, so
  // growth of the vector leaves it valid.
  TChunk& inserted = *chunk;
  // Most files hold a handful of chunks: room for them at once, not in steps.
  if (chunks_.capacity() == 0) chunks_.reserve(8);
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(i), std::move(chunk));
  return inserted;
}

std::unique_ptr<TChunk> TPNGList::Remove(int64_t i) {
  if (!InRange(i, chunks_.size())) throw std::out_of_range("chunk index out of range");
  const auto at = chunks_.begin() + static_cast<std::ptrdiff_t>(i);
  // Moving the pointer out first leaves a null slot for erase to close; erasing directly would
  // free the chunk.
  std::unique_ptr<TChunk> removed = std::move(*at);
  chunks_.erase(at);
  return removed;
}

void TPNGList::Clear() {
  // Freed in list order, the header first.
  for (auto& chunk : chunks_) chunk.reset();
  chunks_.clear();
  chunks_.shrink_to_fit();
}

void TPNGList::TakeChunksOf(TPNGList& source) noexcept {
  // Without this test, Clear would free the very chunks to be kept.
  if (&source == this) return;
  Clear();
  chunks_ = std::move(source.chunks_);
  // The standard does not promise that a vector is empty after this kind of move in every case, so
  // it is emptied explicitly.
  source.chunks_.clear();
  for (auto& chunk : chunks_) chunk->owner_ = owner_;
}

}  // namespace png
