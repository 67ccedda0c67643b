// Decoding to and encoding from plain pixel buffers through the image object.
#include "png/pixels.h"

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/memory_view_stream.h"
#include "platform/stream.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/image.h"

namespace png {

namespace {

constexpr uint32_t kMaxSide = 65535;

// Colour types as IHDR gives them.
constexpr uint8_t kGrey = ColorTypeByte(ColorKind::Grey);
constexpr uint8_t kTruecolour = ColorTypeByte(ColorKind::Truecolour);
constexpr uint8_t kPalette = ColorTypeByte(ColorKind::Palette);
constexpr uint8_t kGreyAlpha = ColorTypeByte(ColorKind::GreyAlpha);
constexpr uint8_t kTruecolourAlpha = ColorTypeByte(ColorKind::TruecolourAlpha);

void CheckDecodeFormat(PixelFormat format) {
  if (format != PixelFormat::RGB8 && format != PixelFormat::RGBA8) {
    throw std::invalid_argument("pixels can be decoded to RGB8 or RGBA8 only");
  }
}

// Stored pixel x of a row of indices packed at bits per pixel (1, 4 or 8).
uint8_t PackedIndex(const uint8_t* row, uint32_t x, uint32_t bits) {
  if (bits == 8) return row[x];
  const uint32_t per_byte = 8 / bits;
  const uint32_t shift = 8 - bits - (x % per_byte) * bits;
  return static_cast<uint8_t>((row[x / per_byte] >> shift) & ((1u << bits) - 1));
}

// Colour and alpha of every pixel of one image row, as RGBA.
class RowReader {
 public:
  explicit RowReader(const TPNGObject& image) : image_(image), header_(image.HeaderChunk()) {
    const THeaderFields& f = header_.HeaderFields;
    color_type_ = f.ColorType;
    bits_ = header_.BitmapDescription.bmiHeader.biBitCount;
    for (int i = 0; i < 256; ++i) {
      const platform::RGBQUAD& e = header_.BitmapDescription.bmiColors[i];
      table_[i] = {e.rgbRed, e.rgbGreen, e.rgbBlue, 255};
    }
    const TransparencyKind kind = image.ClassifyTransparency();
    const auto* trns = image.ChunkList.FirstOfClass<TChunktRNS>();
    if (color_type_ == kPalette) {
      const auto* palette = image.ChunkList.FirstOfClass<TChunkPLTE>();
      entries_ = palette ? palette->UsableEntries() : 0;
      if (trns) {
        for (int i = 0; i < 256; ++i) table_[i][3] = trns->AlphaTable[static_cast<size_t>(i)];
      }
    } else if (kind == TransparencyKind::ColorKey) {
      keyed_ = true;
      const platform::COLORREF key = image.ImageKeyColor();
      key_ = {platform::GetRValue(key), platform::GetGValue(key), platform::GetBValue(key)};
    }
  }

  void Read(uint32_t y, uint8_t* out) const {
    const uint32_t width = header_.HeaderFields.Width;
    const uint8_t* row = image_.RowPointer(static_cast<int32_t>(y));
    const uint8_t* alpha =
        header_.AlphaPlane ? header_.AlphaPlane.get() + size_t{y} * width : nullptr;
    switch (color_type_) {
      case kTruecolour:
      case kTruecolourAlpha:
        for (uint32_t x = 0; x < width; ++x, row += 3, out += 4) {
          out[0] = row[2];
          out[1] = row[1];
          out[2] = row[0];
          out[3] = alpha ? alpha[x] : 255;
        }
        break;
      case kGreyAlpha:
        for (uint32_t x = 0; x < width; ++x, out += 4) {
          std::memcpy(out, table_[row[x]].data(), 3);
          out[3] = alpha[x];
        }
        break;
      default:  // grey and palette: indices into the colour table
        for (uint32_t x = 0; x < width; ++x, out += 4) {
          const uint8_t index = PackedIndex(row, x, bits_);
          if (color_type_ == kPalette && index >= entries_) {
            image_.RaiseImageError<EPngError>(msg::kNoPaletteEntry);
          }
          std::memcpy(out, table_[index].data(), 4);
        }
        break;
    }
    if (keyed_) {
      out -= size_t{width} * 4;
      for (uint32_t x = 0; x < width; ++x, out += 4) {
        if (out[0] == key_[0] && out[1] == key_[1] && out[2] == key_[2]) out[3] = 0;
      }
    }
  }

 private:
  const TPNGObject& image_;
  const TChunkIHDR& header_;
  uint8_t color_type_ = 0;
  uint32_t bits_ = 8;
  int32_t entries_ = 0;
  bool keyed_ = false;
  std::array<uint8_t, 3> key_{};
  std::array<std::array<uint8_t, 4>, 256> table_{};
};

template <class T>
T* AppendNew(TPNGObject& image) {
  return &image.ChunkList.Append(std::make_unique<T>(image));
}

// Bytes from one source row to the next.
size_t SourceStride(const PixelSource& s) {
  return s.Stride != 0 ? s.Stride : size_t{s.Width} * BytesPerPixel(s.Format);
}

// Every check runs before the image is touched, so a refused source leaves
// the caller's image as it was.
void CheckSource(TPNGObject& image, const PixelSource& s) {
  if (s.Pixels == nullptr || s.Width == 0 || s.Height == 0) {
    throw std::invalid_argument("the pixel source needs pixels and a non-zero size");
  }
  if (s.Width > kMaxSide || s.Height > kMaxSide) {
    image.RaiseImageError<EPNGSizeExceeds>(msg::kSizeExceeds);
  }
  if (s.Stride != 0 && s.Stride < size_t{s.Width} * BytesPerPixel(s.Format)) {
    throw std::invalid_argument("the pixel source's stride is shorter than a row");
  }
  if (s.Format == PixelFormat::Palette8 &&
      (s.Palette == nullptr || s.PaletteSize == 0 || s.PaletteSize > 256 ||
       s.PaletteAlphaSize > s.PaletteSize || (s.PaletteAlphaSize > 0 && !s.PaletteAlpha))) {
    image.RaiseImageError<EPNGInvalidPalette>(msg::kInvalidPalette);
  }
  if (s.Format == PixelFormat::Palette8) {
    for (uint32_t y = 0; y < s.Height; ++y) {
      const uint8_t* row = s.Pixels + y * SourceStride(s);
      for (uint32_t x = 0; x < s.Width; ++x) {
        if (row[x] >= s.PaletteSize) image.RaiseImageError<EPngError>(msg::kNoPaletteEntry);
      }
    }
  }
}

uint8_t ColorTypeFor(PixelFormat format) {
  switch (format) {
    case PixelFormat::Grey8:
      return kGrey;
    case PixelFormat::RGB8:
      return kTruecolour;
    case PixelFormat::Palette8:
      return kPalette;
    default:
      return kTruecolourAlpha;
  }
}

}  // namespace

PixelBuffer ReadPixels(const TPNGObject& image, PixelFormat format) {
  CheckDecodeFormat(format);
  const TChunkIHDR& header = image.HeaderChunk();
  PixelBuffer out;
  out.Format = format;
  // Rows are read as a decoded store of a supported format, which the fields describe.
  if (!header.PixelRows || !header.StoreLayout.supported) {
    image.RaiseImageError<EPngInvalidIHDR>(msg::kInvalidIHDR);
  }
  header.RequireFieldsFitStore();
  out.Width = header.HeaderFields.Width;
  out.Height = header.HeaderFields.Height;
  const RowReader reader(image);
  const size_t rgba_stride = size_t{out.Width} * 4;
  if (format == PixelFormat::RGBA8) {
    out.Pixels.resize(rgba_stride * out.Height);
    for (uint32_t y = 0; y < out.Height; ++y) reader.Read(y, out.Pixels.data() + y * rgba_stride);
    return out;
  }
  std::vector<uint8_t> rgba(rgba_stride);
  out.Pixels.resize(out.Stride() * out.Height);
  uint8_t* target = out.Pixels.data();
  for (uint32_t y = 0; y < out.Height; ++y) {
    reader.Read(y, rgba.data());
    for (uint32_t x = 0; x < out.Width; ++x, target += 3) std::memcpy(target, &rgba[x * 4], 3);
  }
  return out;
}

PixelBuffer DecodePngFile(const std::string& path, PixelFormat format) {
  CheckDecodeFormat(format);
  TPNGObject image;
  image.LoadFromFile(path);
  return ReadPixels(image, format);
}

PixelBuffer DecodePngMemory(const void* data, size_t size, PixelFormat format) {
  CheckDecodeFormat(format);
  platform::TMemoryViewStream stream(data, size);
  TPNGObject image;
  image.LoadFromStream(stream);
  return ReadPixels(image, format);
}

void WritePixels(TPNGObject& image, const PixelSource& source) {
  CheckSource(image, source);
  const size_t stride = SourceStride(source);
  image.RemoveAllChunks();  // also makes the gamma tables the identity
  TChunkIHDR* header = AppendNew<TChunkIHDR>(image);
  const bool palette = source.Format == PixelFormat::Palette8;
  TChunkPLTE* plte = palette ? AppendNew<TChunkPLTE>(image) : nullptr;
  TChunktRNS* trns =
      palette && source.PaletteAlphaSize > 0 ? AppendNew<TChunktRNS>(image) : nullptr;
  AppendNew<TChunkIDAT>(image);
  AppendNew<TChunkIEND>(image);

  THeaderFields& fields = header->HeaderFields;
  fields.Width = source.Width;
  fields.Height = source.Height;
  fields.BitDepth = 8;
  fields.ColorType = ColorTypeFor(source.Format);
  header->RebuildPixelStore();

  if (plte) {
    plte->EntryCount = static_cast<int32_t>(source.PaletteSize);
    for (uint32_t i = 0; i < source.PaletteSize; ++i) {
      platform::RGBQUAD& e = header->BitmapDescription.bmiColors[i];
      e.rgbRed = source.Palette[3 * i];
      e.rgbGreen = source.Palette[3 * i + 1];
      e.rgbBlue = source.Palette[3 * i + 2];
    }
  }
  if (source.Format == PixelFormat::Grey8) {
    // The ramp the decoder would lay out, so the image reads back as written.
    for (int i = 0; i < 256; ++i) {
      platform::RGBQUAD& e = header->BitmapDescription.bmiColors[i];
      e.rgbRed = e.rgbGreen = e.rgbBlue = static_cast<uint8_t>(i);
    }
  }
  if (trns) {
    trns->ResizePayload(source.PaletteAlphaSize);
    trns->AlphaTable.fill(255);
    std::memcpy(trns->AlphaTable.data(), source.PaletteAlpha, source.PaletteAlphaSize);
    std::memcpy(trns->Payload(), source.PaletteAlpha, source.PaletteAlphaSize);
  }

  uint8_t* alpha_plane = header->AlphaPlane.get();
  for (uint32_t y = 0; y < source.Height; ++y) {
    const uint8_t* in = source.Pixels + y * stride;
    uint8_t* row = image.RowPointer(static_cast<int32_t>(y));
    switch (source.Format) {
      case PixelFormat::Grey8:
      case PixelFormat::Palette8:  // indices were checked with the source
        std::memcpy(row, in, source.Width);
        break;
      case PixelFormat::RGB8:
        for (uint32_t x = 0; x < source.Width; ++x, in += 3, row += 3) {
          row[0] = in[2];
          row[1] = in[1];
          row[2] = in[0];
        }
        break;
      case PixelFormat::RGBA8: {
        uint8_t* alpha = alpha_plane + size_t{y} * source.Width;
        for (uint32_t x = 0; x < source.Width; ++x, in += 4, row += 3) {
          row[0] = in[2];
          row[1] = in[1];
          row[2] = in[0];
          alpha[x] = in[3];
        }
        break;
      }
    }
  }
}

namespace {

void ApplyOptions(TPNGObject& image, const EncodeOptions& options) {
  image.EncodeFilters = options.Filters;
  image.DeflateLevel = options.Level;
  image.InterlaceOnSave = options.Interlace ? 1 : 0;
}

}  // namespace

std::vector<uint8_t> EncodePngMemory(const PixelSource& source, const EncodeOptions& options) {
  TPNGObject image;
  WritePixels(image, source);
  ApplyOptions(image, options);
  platform::TMemoryStream stream;
  image.SaveToStream(stream);
  return stream.Bytes();
}

void EncodePngFile(const std::string& path, const PixelSource& source,
                   const EncodeOptions& options) {
  TPNGObject image;
  WritePixels(image, source);
  ApplyOptions(image, options);
  image.SaveToFile(path);
}

}  // namespace png
