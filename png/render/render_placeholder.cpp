// Placeholder: drawing and bitmap exchange until the raster layer lands.
#include "png/image.h"

namespace png {

void TPNGObject::AssignTo(platform::TPersistent* dest) { TGraphic::AssignTo(dest); }
void TPNGObject::Assign(platform::TPersistent* source) { TGraphic::Assign(source); }
void TPNGObject::Draw(platform::TCanvas&, const platform::TRect&) {}
platform::HPALETTE TPNGObject::GetPalette() { return nullptr; }
bool TPNGObject::GetTransparent() { return false; }
void TPNGObject::LoadFromClipboardFormat(uint16_t, platform::THandle, platform::HPALETTE) {}
void TPNGObject::SaveToClipboardFormat(uint16_t&, platform::THandle&, platform::HPALETTE&) {}
platform::TColor TPNGObject::ReadPixel(int32_t, int32_t) { return 0; }
void TPNGObject::WritePixel(int32_t, int32_t, platform::TColor) {}

}  // namespace png
