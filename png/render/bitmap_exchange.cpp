// Conversion between the image and platform bitmaps (and through them the
// clipboard), and copying another image whole.
#include <memory>

#include "platform/bitmap.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/image.h"

namespace png {

namespace {

// The screen DC for one scope.
class ScreenDC {
 public:
  // GetDC with a null window yields the DC of the whole screen, which has to go back through
  // ReleaseDC. The destructor does that on every way out of the scope, and copying is deleted
  // because two holders would release the same DC twice.
  ScreenDC() : dc_(platform::GetDC(nullptr)) {}
  ~ScreenDC() { platform::ReleaseDC(nullptr, dc_); }
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  platform::HDC get() const { return dc_; }

 private:
  platform::HDC dc_;
};

// Appends a new chunk of class T, owned by the list.
template <class T>
T* AppendNew(TPNGObject& image) {
  // The returned pointer does not own the chunk: it is valid only while the chunk stays in the
  // image's list.
  return &image.ChunkList.Append(std::make_unique<T>(image));
}

}  // namespace

// Picks the conversion by the dynamic type of the source: another image is copied chunk by chunk,
// a bitmap is imported through its handle, and anything else, a null source included, goes to the
// base class.
void TPNGObject::Assign(platform::TPersistent* source) {
  if (auto* image = dynamic_cast<TPNGObject*>(source)) {
    CopyWholeImage(*image);
  } else if (auto* bitmap = dynamic_cast<platform::TBitmap*>(source)) {
    const platform::COLORREF key = platform::ColorToRGB(bitmap->TransparentColor());
    const bool transparent = bitmap->GetTransparent();
    ImportBitmapHandle(bitmap->Handle(), transparent, key);
  } else {
    TGraphic::Assign(source);
  }
}

void TPNGObject::AssignTo(platform::TPersistent* dest) {
  if (auto* image = dynamic_cast<TPNGObject*>(dest)) {
    image->CopyWholeImage(*this);
    return;
  }
  auto* bitmap = dynamic_cast<platform::TBitmap*>(dest);
  // Without a header there are no pixel rows to export, so an empty image takes the same path as
  // an unknown destination.
  if (!bitmap || !HeaderPresent()) {
    TGraphic::AssignTo(dest);
    return;
  }
  const TChunkIHDR& header = HeaderChunk();
  {
    ScreenDC screen;
    // The new bitmap is made compatible with the screen, whatever the depth of the image's rows;
    // the switch below then sets the pixel format that matches the header's bit count.
    bitmap->SetHandle(platform::CreateDIBitmap(
        screen.get(), &header.BitmapDescription.bmiHeader, platform::CBM_INIT, header.PixelRows,
        &header.BitmapDescription, platform::DIB_RGB_COLORS));
  }
  switch (header.BitmapDescription.bmiHeader.biBitCount) {
    case 1:
      bitmap->SetPixelFormat(platform::pf1bit);
      break;
    case 4:
      bitmap->SetPixelFormat(platform::pf4bit);
      break;
    case 8:
      bitmap->SetPixelFormat(platform::pf8bit);
      break;
    case 24:
      bitmap->SetPixelFormat(platform::pf24bit);
      break;
    case 32:
      bitmap->SetPixelFormat(platform::pf32bit);
      break;
    default:
      break;
  }
  if (ClassifyTransparency() == TransparencyKind::ColorKey) {
    // The colour the exported pixels show for the transparent sample.
    bitmap->SetTransparentColor(static_cast<platform::TColor>(ImageKeyColor()));
    bitmap->SetTransparent(true);
  }
}

void TPNGObject::CopyWholeImage(const TPNGObject& source) {
  // Copying onto itself must stop here, since RemoveAllChunks below would empty the source before
  // it is read.
  if (&source == this) return;
  InterlaceOnSave = source.InterlaceOnSave;
  SetIdatSplitSize(source.IdatSplitSize());
  DeflateLevel = source.DeflateLevel;
  EncodeFilters = source.EncodeFilters;
  RemoveAllChunks();
  // Each copy is in the list before it copies (a header builds its store only
  // as its image's first chunk); a failed copy keeps the chunks made so far.
  for (uint32_t i = 0; i < source.ChunkList.SlotCount(); ++i) {
    const TChunk& original = source.ChunkList.At(i);
    ChunkList.Append(original.GetClass().create(*this)).CopyFrom(original);
  }
}

void TPNGObject::ImportBitmapHandle(platform::HBITMAP handle, bool transparent,
                                    platform::COLORREF key) {
  platform::BITMAP facts{};
  const bool readable = platform::GetObjectA(handle, sizeof facts, &facts) != 0;
  RemoveAllChunks();
  // Nothing is built from a record that could not be read: the image stays empty.
  if (!readable || facts.bmWidth <= 0 || facts.bmHeight == 0) return;

  const uint16_t bits = facts.bmBitsPixel;
  // Depths below 16 keep their indices and get a palette; 16, 24 and 32 bits become truecolour
  // with 8 bits a sample.
  const bool needs_palette = bits < 16;
  // The append order is the chunk order PNG demands: IHDR first, PLTE before tRNS, both before
  // IDAT, IEND last.
  TChunkIHDR* header = AppendNew<TChunkIHDR>(*this);
  TChunkPLTE* palette = needs_palette ? AppendNew<TChunkPLTE>(*this) : nullptr;
  TChunktRNS* trns = transparent ? AppendNew<TChunktRNS>(*this) : nullptr;
  AppendNew<TChunkIDAT>(*this);
  AppendNew<TChunkIEND>(*this);

  THeaderFields& fields = header->HeaderFields;
  fields.BitDepth = needs_palette ? static_cast<uint8_t>(bits) : 8;
  fields.ColorType = ColorTypeByte(needs_palette ? ColorKind::Palette : ColorKind::Truecolour);
  fields.Width = static_cast<uint32_t>(facts.bmWidth);
  // Negating in 64 bits keeps the lowest height defined: -2147483648 becomes 2147483648, which
  // fits uint32_t but not int.
  fields.Height = static_cast<uint32_t>(facts.bmHeight < 0 ? -int64_t{facts.bmHeight}
                                                           : int64_t{facts.bmHeight});
  fields.CompressionMethod = 0;
  fields.InterlaceMethod = 0;
  // Has to follow the field assignments and precede GetDIBits, which writes into PixelRows in the
  // layout of BitmapDescription.
  header->RebuildPixelStore();
  {
    platform::UniqueDC dc(platform::CreateCompatibleDC(nullptr));
    platform::GetDIBits(dc.get(), handle, 0, header->StoreLayout.height, header->PixelRows,
                        &header->BitmapDescription, platform::DIB_RGB_COLORS);
  }
  // One entry for each value an index can take: 4 bits give 16, 8 bits give 256.
  if (palette) palette->EntryCount = 1 << bits;
  if (trns) trns->SetKeyColor(key);
}

void TPNGObject::SaveToClipboardFormat(uint16_t& format, platform::THandle& data,
                                       platform::HPALETTE& palette) {
  platform::TBitmap bitmap;
  bitmap.SetWidth(GetWidth());
  bitmap.SetHeight(GetHeight());
  Draw(bitmap.Canvas(), platform::TRect{0, 0, bitmap.GetWidth(), bitmap.GetHeight()});
  bitmap.SaveToClipboardFormat(format, data, palette);
}

void TPNGObject::LoadFromClipboardFormat(uint16_t format, platform::THandle data,
                                         platform::HPALETTE palette) {
  platform::TBitmap bitmap;
  bitmap.LoadFromClipboardFormat(format, data, palette);
  // With transparent false no tRNS chunk is made and the key of 0 goes unused. The pixels are
  // copied out during the call, while the local bitmap still exists.
  ImportBitmapHandle(bitmap.Handle(), false, 0);
}

}  // namespace png
