// Placeholder: drawing and bitmap exchange until the raster layer lands.
#include "png/image.h"

namespace png {

void TPNGObject::AssignTo(platform::TPersistent* dest) { TGraphic::AssignTo(dest); }
void TPNGObject::Assign(platform::TPersistent* source) { TGraphic::Assign(source); }
void TPNGObject::Draw(platform::TCanvas&, const platform::TRect&) {}
void TPNGObject::LoadFromClipboardFormat(uint16_t, platform::THandle, platform::HPALETTE) {}
void TPNGObject::SaveToClipboardFormat(uint16_t&, platform::THandle&, platform::HPALETTE&) {}

}  // namespace png
