// Pointer lists with fixed slot semantics. The lists never own their items:
// the image frees its chunks, the registry frees its cells.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>
#include <vector>

namespace png {

class TPNGObject;
class TChunk;
struct TChunkClass;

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

// The image's chunk list.
class PNGCANVAS_API TPNGList : public TPNGPointerList {
 public:
  using TPNGPointerList::TPNGPointerList;

  TChunk* ChunkAt(int64_t i) const { return static_cast<TChunk*>(ItemAt(i)); }
  // The first chunk of class T or derived from it, or nullptr.
  template <class T>
  T* FirstOfClass() const;
};

}  // namespace png
