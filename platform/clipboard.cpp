/*
 * Keeps bitmaps in one process-wide map that owns them, created on first use. A found pointer is
 * only lent and dies with EmptyClipboard, which leaves the handle counter running.
 */
#include "platform/clipboard.h"

#include <map>

namespace platform {

namespace {
struct ClipboardStore {
  std::map<THandle, std::unique_ptr<Bitmap>> bitmaps;
  THandle next_handle = 1;
};

ClipboardStore& Store() {
  static ClipboardStore store;
  return store;
}
}  // namespace

THandle ClipboardStoreBitmap(std::unique_ptr<Bitmap> bitmap) {
  // Handles start at 1, so 0 can mean no bitmap.
  if (!bitmap) return 0;
  ClipboardStore& store = Store();
  const THandle handle = store.next_handle++;
  store.bitmaps.emplace(handle, std::move(bitmap));
  return handle;
}

const Bitmap* ClipboardFindBitmap(THandle handle) {
  const auto& bitmaps = Store().bitmaps;
  const auto found = bitmaps.find(handle);
  return found == bitmaps.end() ? nullptr : found->second.get();
}

void EmptyClipboard() {
  Store().bitmaps.clear();
}

}  // namespace platform
