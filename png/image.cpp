#include "png/image.h"

#include <cstring>

#include "platform/stream.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/crc.h"

namespace png {

bool TPNGObject::HeaderPresent() const {
  return ChunkList.SlotCount() > 0 && dynamic_cast<TChunkIHDR*>(ChunkList.ChunkAt(0)) != nullptr;
}

TChunkIHDR& TPNGObject::HeaderChunk() const {
  auto* header =
      ChunkList.SlotCount() > 0 ? dynamic_cast<TChunkIHDR*>(ChunkList.ChunkAt(0)) : nullptr;
  if (!header) RaiseImageError<EPNGHeaderNotPresent>(msg::kHeaderNotPresent);
  return *header;
}

int32_t TPNGObject::GetWidth() const {
  return HeaderPresent() ? static_cast<int32_t>(HeaderChunk().HeaderFields.Width) : 0;
}

int32_t TPNGObject::GetHeight() const {
  return HeaderPresent() ? static_cast<int32_t>(HeaderChunk().HeaderFields.Height) : 0;
}

bool TPNGObject::GetEmpty() const {
  return ChunkList.SlotCount() == 0;
}

void TPNGObject::SetWidth(int32_t /*value*/) {
  RaiseImageError<EPngError>(msg::kNoResize);
}
void TPNGObject::SetHeight(int32_t /*value*/) {
  RaiseImageError<EPngError>(msg::kNoResize);
}

// Writable rows only through a non-const image.
// NOLINTNEXTLINE(readability-make-member-function-const)
uint8_t* TPNGObject::RowPointer(int32_t y) {
  const TChunkIHDR& header = HeaderChunk();
  return header.StoreLayout.StoreRow(header.PixelRows, y);
}

const uint8_t* TPNGObject::RowPointer(int32_t y) const {
  const TChunkIHDR& header = HeaderChunk();
  return header.StoreLayout.StoreRow(header.PixelRows, y);
}

ScanlineGeometryInfo TPNGObject::ScanlineGeometry() const {
  if (!HeaderPresent()) return {};
  const PixelLayout layout = LayoutFor(HeaderChunk().HeaderFields);
  return {layout.scanline_bytes, layout.filter_distance};
}

void TPNGObject::ResetGammaTables() {
  for (int i = 0; i < 256; ++i) {
    GammaLookup[i] = static_cast<uint8_t>(i);
    InverseGammaLookup[i] = static_cast<uint8_t>(i);
  }
}

void TPNGObject::RemoveAllChunks() {
  ResetGammaTables();
  InflatedTextBytes = 0;
  ChunkList.Clear();
}

void TPNGObject::LoadFromStream(platform::TStream& stream) {
  RemoveAllChunks();
  uint8_t signature[8] = {};
  ReadFully(stream, signature, 8);
  if (std::memcmp(signature, kPngSignature, 8) != 0) {
    RaiseImageError<EPNGInvalidFileHeader>(msg::kInvalidFileHeader);
  }

  bool image_data_seen = false;
  for (;;) {
    uint8_t frame[4] = {};
    if (ReadFully(stream, frame, 4) == 0) RaiseImageError<EPngUnexpectedEnd>(msg::kUnexpectedEnd);
    const uint32_t length = LoadBigEndian32(frame);
    uint8_t type_bytes[4] = {};
    ReadFully(stream, type_bytes, 4);
    const ChunkTag type = ChunkTag::FromBytes(type_bytes);

    if (ChunkList.Empty() && !type.Is("IHDR")) {
      RaiseImageError<EPNGIHDRNotFirst>(msg::kIHDRNotFirst);
    }
    // The format caps lengths at 2^31 - 1; a larger one is corrupt framing and
    // is never skipped over or used to size anything.
    if (length > kMaxChunkLength) RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);

    if (type.Is("cHRM") || (type.Is("IDAT") && image_data_seen)) {
      stream.Seek(static_cast<int64_t>(length) + 4);
    } else {
      if (type.Is("IDAT")) image_data_seen = true;
      // In the list before it is read: a failed load keeps the chunks read so
      // far, this one included, and chunks read their header through the list.
      TChunk& chunk = ChunkList.Append(NewChunkForType(*this, type));
      if (&chunk.GetClass() == &TChunk::Class && type.IsCritical() && type.bytes[0] != 0) {
        RaiseImageError<EPNGUnknownCriticalChunk>(msg::kUnknownCriticalChunk);
      }
      if (!chunk.ReadFrom(stream, type, static_cast<int32_t>(length))) break;
    }
    if (type.Is("IEND")) break;
  }
  if (!image_data_seen) RaiseImageError<EPNGNoImageData>(msg::kNoImageData);
}

void TPNGObject::SaveToStream(platform::TStream& stream) {
  stream.Write(kPngSignature, 8);
  for (uint32_t i = 0; i < ChunkList.SlotCount(); ++i) ChunkList.ChunkAt(i)->WriteTo(stream);
}

// The key colour compared with what the store holds, used by drawing and by
// saving: stored RGB samples went through GammaLookup and keep only their
// high byte at 16 bits; stored grey samples are indices into the
// gamma-corrected ramp.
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

namespace {

// Module start-up and shut-down of the chunk class registry; the picture
// class's file-format entry is made where the image object is complete. The
// registry also fills itself on first use; the early priority keeps it in
// place from before the globals of a user's program are made until after
// those globals are gone.
constexpr int kModuleInitPriority = 200;  // 101 to 65535, lower first; plain globals come last

struct ModuleLifetime {
  ModuleLifetime() { RegisterBuiltInChunkClasses(); }
  ~ModuleLifetime() { ReleaseChunkClasses(); }
};

[[gnu::init_priority(kModuleInitPriority)]] const ModuleLifetime module_lifetime;

}  // namespace

}  // namespace png
