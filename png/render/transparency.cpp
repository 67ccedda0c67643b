// How the image is transparent, and its key colour as the pixel store shows it.
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/image.h"

namespace png {

TransparencyKind TPNGObject::ClassifyTransparency() const {
  const TChunkIHDR& header = HeaderChunk();
  const TChunktRNS* trns = ChunkList.FirstOfClass<TChunktRNS>();
  switch (ColorKindOf(header.HeaderFields.ColorType)) {
    case ColorKind::Grey:
    case ColorKind::Truecolour:
      return trns ? TransparencyKind::ColorKey : TransparencyKind::Opaque;
    case ColorKind::Palette:
      if (!trns) return TransparencyKind::Opaque;
      return trns->OnOffTransparency ? TransparencyKind::ColorKey : TransparencyKind::PerPixelAlpha;
    case ColorKind::GreyAlpha:
    case ColorKind::TruecolourAlpha:
      return TransparencyKind::PerPixelAlpha;
  }
  return TransparencyKind::Opaque;
}

bool TPNGObject::GetTransparent() {
  return ClassifyTransparency() != TransparencyKind::Opaque;
}

// The key colour compared with what the store holds: stored RGB samples went
// through GammaLookup and keep only their high byte at 16 bits; stored grey
// samples are indices into the gamma-corrected ramp.
platform::COLORREF TPNGObject::ImageKeyColor() const {
  const TChunktRNS* trns = ChunkList.FirstOfClass<TChunktRNS>();
  if (!trns) return 0;
  const TChunkIHDR& header = HeaderChunk();
  const uint8_t depth = header.HeaderFields.BitDepth;
  const auto& a = trns->AlphaTable;
  switch (ColorKindOf(header.HeaderFields.ColorType)) {
    case ColorKind::Truecolour: {
      const bool wide = depth == 16;
      return platform::RGB(GammaLookup[wide ? a[0] : a[1]], GammaLookup[wide ? a[2] : a[3]],
                           GammaLookup[wide ? a[4] : a[5]]);
    }
    case ColorKind::Grey: {
      const platform::RGBQUAD& entry = header.BitmapDescription.bmiColors[trns->StoredGreyKey()];
      return platform::RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
    }
    default:
      return trns->KeyColor();
  }
}

}  // namespace png
