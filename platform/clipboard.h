// An in-process stand-in for the system clipboard's bitmap data. A bitmap
// handed to the store is kept under a fresh handle until EmptyClipboard;
// handles are never reused.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>
#include <memory>

#include "gdi.h"
#include "graphics.h"

namespace platform {

// The clipboard format of a device bitmap.
constexpr uint16_t CF_BITMAP = 2;

PNGCANVAS_API THandle ClipboardStoreBitmap(std::unique_ptr<Bitmap> bitmap);
// The bitmap kept under handle, or nullptr for a handle the store does not hold.
PNGCANVAS_API const Bitmap* ClipboardFindBitmap(THandle handle);
// Frees every bitmap the store holds.
PNGCANVAS_API void EmptyClipboard();

}  // namespace platform
