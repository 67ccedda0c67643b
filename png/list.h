// Lists of the object model: an untyped pointer list with fixed slot
// semantics, which never owns its items (the chunk class registry frees its
// cells), and the image's typed chunk list, which owns its chunks.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "chunk.h"

namespace png {

class TPNGObject;

class PNGCANVAS_API TPNGPointerList {
 public:
  explicit TPNGPointerList(TPNGObject* owner) : owner_(owner) {}
  virtual ~TPNGPointerList() = default;
  TPNGPointerList(const TPNGPointerList&) = delete;
  TPNGPointerList& operator=(const TPNGPointerList&) = delete;

  TPNGObject* ListOwner() const { return owner_; }
  uint32_t SlotCount() const { return static_cast<uint32_t>(slots_.size()); }

  // Grows or shrinks to k slots, keeping the first min(old, k). Gained slots
  // hold nothing (null) until stored.
  void SetSlotCount(uint32_t k);
  void Append(void* p);
  // Puts p before slot i (at the end when i is SlotCount()); does nothing when
  // i is out of range.
  void Insert(int64_t i, void* p);
  // The pointer at i, or nullptr when i is out of range.
  void* ItemAt(int64_t i) const;
  // Stores p at i; does nothing when i is out of range.
  void StoreAt(int64_t i, void* p);
  // Takes the last slot holding p and closes the gap; nullptr when none holds it.
  virtual void* Extract(void* p);

 private:
  TPNGObject* owner_;
  std::vector<void*> slots_;
};

// The image's chunk list, in file order. It owns its chunks: they come in
// and go out as std::unique_ptr, so a chunk is owned on every path. Indices
// out of range raise std::out_of_range (a caller's mistake, as with
// std::vector::at), never the codec's errors, which describe image data.
class PNGCANVAS_API TPNGList {
 public:
  explicit TPNGList(TPNGObject* owner) : owner_(owner) {}
  ~TPNGList();
  TPNGList(const TPNGList&) = delete;
  TPNGList& operator=(const TPNGList&) = delete;

  TPNGObject* ListOwner() const { return owner_; }
  uint32_t SlotCount() const { return static_cast<uint32_t>(chunks_.size()); }
  bool Empty() const { return chunks_.empty(); }

  // The chunk at i, or nullptr when i is out of range.
  TChunk* ChunkAt(int64_t i) const;
  // The chunk at i; raises std::out_of_range when i is out of range.
  TChunk& At(int64_t i) const;
  // The position of chunk, or -1 when the list does not hold it.
  int64_t IndexOf(const TChunk* chunk) const;

  // Puts chunk before position i (at the end when i is SlotCount()) and
  // returns it. The chunk must have been made for this list's image. Raises
  // std::out_of_range for any other i and std::invalid_argument for a null
  // chunk or one of another image; the chunk is then freed.
  template <class T>
  T& Insert(int64_t i, std::unique_ptr<T> chunk) {
    static_assert(std::is_base_of_v<TChunk, T>, "the chunk list holds chunks");
    return static_cast<T&>(InsertChunk(i, std::unique_ptr<TChunk>(std::move(chunk))));
  }
  template <class T>
  T& Append(std::unique_ptr<T> chunk) {
    return Insert(SlotCount(), std::move(chunk));
  }
  // Takes the chunk at i out of the list and hands it to the caller; raises
  // std::out_of_range when i is out of range.
  std::unique_ptr<TChunk> Remove(int64_t i);
  // Takes chunk out of the list; nullptr when the list does not hold it.
  template <class T>
  std::unique_ptr<T> Extract(T* chunk) {
    const int64_t i = IndexOf(chunk);
    if (i < 0) return nullptr;
    return std::unique_ptr<T>(static_cast<T*>(Remove(i).release()));
  }
  // Takes the first chunk of class T (or derived from it) out; nullptr when none.
  template <class T>
  std::unique_ptr<T> Extract() {
    return Extract(Find<T>());
  }
  // Frees every chunk.
  void Clear();

  // The first chunk of class T or derived from it, or nullptr.
  template <class T>
  T* Find() const;
  template <class T>
  T* FirstOfClass() const {
    return Find<T>();
  }
  // Every chunk of class T or derived from it, in list order.
  template <class T>
  std::vector<T*> FindAll() const;

  // Links every chunk of source to this list's image and moves them here,
  // after freeing this list's own (moving an image).
  void TakeChunksOf(TPNGList& source) noexcept;

 private:
  TChunk& InsertChunk(int64_t i, std::unique_ptr<TChunk> chunk);

  TPNGObject* owner_;
  std::vector<std::unique_ptr<TChunk>> chunks_;
};

template <class T>
T* TPNGList::Find() const {
  for (const auto& chunk : chunks_) {
    if (auto* found = dynamic_cast<T*>(chunk.get())) return found;
  }
  return nullptr;
}

template <class T>
std::vector<T*> TPNGList::FindAll() const {
  std::vector<T*> found;
  for (const auto& chunk : chunks_) {
    if (auto* match = dynamic_cast<T*>(chunk.get())) found.push_back(match);
  }
  return found;
}

}  // namespace png
