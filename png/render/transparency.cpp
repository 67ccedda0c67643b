// How the image is transparent.
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/image.h"

namespace png {

// Sorts the image into opaque, one colour key or per-pixel alpha from the header's colour type and
// the first tRNS chunk, if present; GetTransparent counts everything but opaque as transparent.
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
    // Alpha in the samples decides alone; a tRNS chunk changes nothing here.
    case ColorKind::GreyAlpha:
    case ColorKind::TruecolourAlpha:
      return TransparencyKind::PerPixelAlpha;
  }
  return TransparencyKind::Opaque;
}

bool TPNGObject::GetTransparent() const {
  return ClassifyTransparency() != TransparencyKind::Opaque;
}

}  // namespace png
