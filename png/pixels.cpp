// Decoding to and encoding from plain pixel buffers through the image object.
#include "png/pixels.h"

#include "png/pixels_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/memory_view_stream.h"
#include "platform/stream.h"
#include "png/chunks/gama_chunk.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/codec/decode/file_samples.h"
#include "png/codec/encode/wide_write.h"
#include "png/crc.h"
#include "png/image.h"

namespace png {

namespace {

// Applies to each side of a source to be encoded, in CheckSource; the decode functions here limit
// the pixel count instead.
constexpr uint32_t kMaxSide = 65535;

// Colour types as IHDR gives them.
constexpr uint8_t kGrey = ColorTypeByte(ColorKind::Grey);
constexpr uint8_t kTruecolour = ColorTypeByte(ColorKind::Truecolour);
constexpr uint8_t kPalette = ColorTypeByte(ColorKind::Palette);
constexpr uint8_t kGreyAlpha = ColorTypeByte(ColorKind::GreyAlpha);
constexpr uint8_t kTruecolourAlpha = ColorTypeByte(ColorKind::TruecolourAlpha);

// Decides the route: 8-bit formats go through the pixel store of an image object, while these
// bypass it, reading samples from the file's bytes or writing them from the caller's rows.
bool IsWide(PixelFormat format) {
  return format == PixelFormat::Grey16 || format == PixelFormat::GA16 ||
         format == PixelFormat::RGB16 || format == PixelFormat::RGBA16;
}

void CheckDecodeFormat(PixelFormat format) {
  if (!IsPixelFormat(format)) throw std::invalid_argument("no such pixel format");
  // Palette8 is for sources only. Let through, it would reach the default case of PutPixels and be
  // written as four samples a pixel.
  if (format == PixelFormat::Palette8) {
    throw std::invalid_argument("pixels cannot be decoded to Palette8");
  }
}

void CheckDecodeOptions(const DecodeOptions& options) {
  if (options.Samples != SampleValues::Display && options.Samples != SampleValues::Raw) {
    throw std::invalid_argument("no such kind of samples");
  }
  // Zero would refuse every image that has pixels; the value that turns the limit off is
  // kNoPixelLimit.
  if (options.MaxPixels == 0) throw std::invalid_argument("MaxPixels must be at least 1");
}

// Luminance of a colour, the weights in 1/32768ths.
template <class T>
T Luminance(uint32_t r, uint32_t g, uint32_t b) {
  // The weights add up to 32768, so equal samples come out unchanged, and 16384 rounds to nearest.
  // Red 255 alone gives (1776840 + 16384) >> 15 = 54. The largest 16-bit sum, 65535 * 32768 +
  // 16384, still fits in 32 bits.
  return static_cast<T>((6968 * r + 23434 * g + 2366 * b + 16384) >> 15);
}

// Writes count RGBA pixels (16-bit samples, or 8-bit ones when T is
// uint8_t) in format, one pixel every step bytes from out.
template <class T>
void PutPixels(PixelFormat format, const T* rgba, uint32_t count, uint8_t* out, size_t step,
               bool grey_source) {
  // A grey source passes its first sample on without the weighting.
  const auto grey_of = [grey_source](const T* p) {
    return grey_source ? p[0] : Luminance<T>(p[0], p[1], p[2]);
  };
  switch (format) {
    case PixelFormat::Grey8:
    case PixelFormat::Grey16:
      for (uint32_t x = 0; x < count; ++x, rgba += 4, out += step) {
        const T v = grey_of(rgba);
        // Copied as bytes because out need not be aligned for a 16-bit sample. Wide samples
        // therefore land in the machine's own byte order.
        std::memcpy(out, &v, sizeof(T));
      }
      break;
    case PixelFormat::GA8:
    case PixelFormat::GA16:
      for (uint32_t x = 0; x < count; ++x, rgba += 4, out += step) {
        const T v[2] = {grey_of(rgba), rgba[3]};
        std::memcpy(out, v, sizeof v);
      }
      break;
    case PixelFormat::RGB8:
    case PixelFormat::RGB16:
      for (uint32_t x = 0; x < count; ++x, rgba += 4, out += step) {
        std::memcpy(out, rgba, 3 * sizeof(T));
      }
      break;
    // RGBA8 and RGBA16 end up here; the callers have refused Palette8 by then.
    default:
      for (uint32_t x = 0; x < count; ++x, rgba += 4, out += step) {
        std::memcpy(out, rgba, 4 * sizeof(T));
      }
      break;
  }
}

// Stored pixel x of a row of indices packed at bits per pixel (1, 4 or 8).
uint8_t PackedIndex(const uint8_t* row, uint32_t x, uint32_t bits) {
  if (bits == 8) return row[x];
  const uint32_t per_byte = 8 / bits;
  // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 is in byte 1 with shift 8 - 4
  // - 4 = 0; at 1 bit, pixel 10 is in byte 1 with shift 8 - 1 - 2 = 5.
  const uint32_t shift = 8 - bits - (x % per_byte) * bits;
  return static_cast<uint8_t>((row[x / per_byte] >> shift) & ((1u << bits) - 1));
}

// Colour and alpha of every pixel of one image row, as RGBA.
class RowReader {
 public:
  // Colours, palette size and key are copied once here, while Read fetches rows through the
  // references. The image must outlive the reader and must not change its header, palette or
  // transparency in between.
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
    // Palette images take alpha entry by entry, whatever kind says: comparing with a key colour
    // would also clear other entries that happen to share that colour.
    if (color_type_ == kPalette) {
      const auto* palette = image.ChunkList.FirstOfClass<TChunkPLTE>();
      // With no palette chunk the count is 0, so the first pixel read raises.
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

  // Writes four bytes for each pixel of the image's width to out, which must have that room. The
  // alpha of a pixel comes from the alpha plane, from the colour table or, last, from the key
  // test.
  void Read(uint32_t y, uint8_t* out) const {
    const uint32_t width = header_.HeaderFields.Width;
    const uint8_t* row = image_.RowPointer(static_cast<int32_t>(y));
    const uint8_t* alpha =
        header_.AlphaPlane ? header_.AlphaPlane.get() + size_t{y} * width : nullptr;
    switch (color_type_) {
      case kTruecolour:
      case kTruecolourAlpha:
        for (uint32_t x = 0; x < width; ++x, row += 3, out += 4) {
          // The store keeps blue first, the output red first.
          out[0] = row[2];
          out[1] = row[1];
          out[2] = row[0];
          out[3] = alpha ? alpha[x] : 255;
        }
        break;
      case kGreyAlpha:
        for (uint32_t x = 0; x < width; ++x, out += 4) {
          // The stored byte is an index even for grey with alpha, so the colour comes through the
          // table. Only three bytes are copied, as the table's fourth says nothing about this
          // pixel's alpha.
          std::memcpy(out, table_[row[x]].data(), 3);
          out[3] = alpha[x];
        }
        break;
      default:  // grey and palette: indices into the colour table
        for (uint32_t x = 0; x < width; ++x, out += 4) {
          const uint8_t index = PackedIndex(row, x, bits_);
          // Only palette indices can be out of bounds: a 3-entry palette at 4 bits per pixel can
          // still hold index 15. A grey index is at most 255, and the table has 256 entries.
          if (color_type_ == kPalette && index >= entries_) {
            image_.RaiseImageError<EPngError>(msg::kNoPaletteEntry);
          }
          std::memcpy(out, table_[index].data(), 4);
        }
        break;
    }
    if (keyed_) {
      // The switch has moved out to the end of the row, so it goes back to the start for a second
      // run. The key is compared with the finished colours; a match loses its alpha and keeps its
      // colour.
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

// The list owns the new chunk and the caller only borrows the pointer. It stays valid while the
// chunk is in the list, since growth moves the owning pointers and not the chunks.
template <class T>
T* AppendNew(TPNGObject& image) {
  return &image.ChunkList.Append(std::make_unique<T>(image));
}

// Bytes from one source row to the next.
size_t SourceStride(const PixelSource& s) {
  // A stride of 0 means rows without gaps: 5 pixels of RGB8 give 15 bytes.
  return s.Stride != 0 ? s.Stride : size_t{s.Width} * BytesPerPixel(s.Format);
}

// Every check runs before the image is touched, so a refused source leaves
// the caller's image as it was.
void CheckSource(TPNGObject& image, const PixelSource& s) {
  if (!IsPixelFormat(s.Format)) throw std::invalid_argument("no such pixel format");
  if (s.Pixels == nullptr || s.Width == 0 || s.Height == 0) {
    throw std::invalid_argument("the pixel source needs pixels and a non-zero size");
  }
  if (s.Width > kMaxSide || s.Height > kMaxSide) {
    image.RaiseImageError<EPNGSizeExceeds>(msg::kSizeExceeds);
  }
  if (s.Stride != 0 && s.Stride < size_t{s.Width} * BytesPerPixel(s.Format)) {
    throw std::invalid_argument("the pixel source's stride is shorter than a row");
  }
  // One to 256 colours are needed. The alpha list may be shorter than the palette, or empty with a
  // null pointer, but not longer.
  if (s.Format == PixelFormat::Palette8 &&
      (s.Palette == nullptr || s.PaletteSize == 0 || s.PaletteSize > 256 ||
       s.PaletteAlphaSize > s.PaletteSize || (s.PaletteAlphaSize > 0 && !s.PaletteAlpha))) {
    image.RaiseImageError<EPNGInvalidPalette>(msg::kInvalidPalette);
  }
  // Every index is looked at here so that WritePixels can copy rows without testing them. With 16
  // entries, 15 passes and 16 raises. Padding between the rows is not read.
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
    case PixelFormat::GA8:
      return kGreyAlpha;
    // RGBA8 in practice: WritePixels refuses the 16-bit formats before it asks.
    default:
      return kTruecolourAlpha;
  }
}

}  // namespace

// Reads an image that is already loaded or filled. RowReader turns each stored row into RGBA,
// which is the result itself for RGBA8 and passes through a one-row buffer and PutPixels for the
// other formats.
PixelBuffer ReadPixels(const TPNGObject& image, PixelFormat format) {
  CheckDecodeFormat(format);
  if (IsWide(format)) {
    throw std::invalid_argument("an image object keeps 8-bit samples: decode the file");
  }
  const TChunkIHDR& header = image.HeaderChunk();
  PixelBuffer out;
  out.Format = format;
  // Rows are read as a decoded store of a supported format, which the fields describe.
  if (!header.PixelRows || !header.StoreLayout.supported) {
    image.RaiseImageError<EPngInvalidIHDR>(msg::kInvalidIHDR);
  }
  // The sizes below come from the header's fields but the bytes come from the store, so this call
  // has to precede both the allocation and the reads.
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
  const ColorKind kind = ColorKindOf(header.HeaderFields.ColorType);
  const bool grey = kind == ColorKind::Grey || kind == ColorKind::GreyAlpha;
  std::vector<uint8_t> rgba(rgba_stride);
  out.Pixels.resize(out.Stride() * out.Height);
  for (uint32_t y = 0; y < out.Height; ++y) {
    reader.Read(y, rgba.data());
    PutPixels<uint8_t>(format, rgba.data(), out.Width, out.Pixels.data() + y * out.Stride(),
                       BytesPerPixel(format), grey);
  }
  return out;
}

namespace {

// The file's gAMA correction at 16 bits, where the load applied one.
std::vector<uint16_t> WideGammaTable(const TPNGObject& image) {
  // An empty table means no correction, and BufferSink then leaves the samples alone.
  TChunkgAMA* gama = image.ChunkList.FirstOfClass<TChunkgAMA>();
  bool identity = true;
  for (int i = 0; i < 256; ++i) identity = identity && image.GammaLookup[i] == i;
  if (gama == nullptr || gama->PayloadSize() != 4 || identity) return {};
  const uint32_t value = gama->GammaValue();
  // Zero would make the exponent below a division by zero.
  if (value == 0) return {};
  // The chunk stores gamma times 100000. A value of 45455 gives an exponent of almost 1, hardly
  // any change; 100000 gives 1 / 2.2, about 0.4545, which lifts a middle sample of 32768 to
  // roughly 47800.
  const double exponent = 1.0 / ((static_cast<double>(value) / 100000.0) * 2.2);
  std::vector<uint16_t> table(65536);
  for (uint32_t i = 0; i < 65536; ++i) {
    // The exponent is positive, so 0 stays 0, 65535 stays 65535 and nothing between them leaves
    // the 16-bit range.
    table[i] = static_cast<uint16_t>(std::lround(std::pow(i / 65535.0, exponent) * 65535.0));
  }
  return table;
}

// Puts the file's samples into a buffer of the caller's format.
class BufferSink final : public FileSampleSink {
 public:
  // The narrow buffer is sized from out.Width, so the width must be set before the sink is made,
  // and a Row call may bring at most that many pixels.
  BufferSink(PixelBuffer& out, bool grey, std::vector<uint16_t> gamma)
      : out_(out), grey_(grey), gamma_(std::move(gamma)), narrow_(size_t{out.Width} * 4) {}

  void Row(uint32_t y, uint32_t first, uint32_t step, const uint16_t* rgba,
           uint32_t count) override {
    const uint32_t bpp = BytesPerPixel(out_.Format);
    // first and step count pixels, which lets an interlaced pass fill its own columns. With RGB8,
    // first 4 and step 8 start at byte 12 and advance by 24; the bytes between belong to other
    // passes.
    uint8_t* target = out_.Pixels.data() + size_t{y} * out_.Stride() + size_t{first} * bpp;
    if (!gamma_.empty()) {
      // The incoming samples are const, so the correction works on a copy, whose memory is reused
      // from row to row.
      corrected_.assign(rgba, rgba + size_t{count} * 4);
      for (size_t i = 0; i < corrected_.size(); ++i) {
        // Every fourth sample is alpha, which gamma does not apply to.
        if (i % 4 != 3) corrected_[i] = gamma_[corrected_[i]];
      }
      rgba = corrected_.data();
    }
    if (IsWide(out_.Format)) {
      PutPixels<uint16_t>(out_.Format, rgba, count, target, size_t{step} * bpp, grey_);
      return;
    }
    // Keeps the high byte without rounding: 0x12FF becomes 0x12. DecodeBytes uses this branch for
    // raw samples in an 8-bit format.
    for (size_t i = 0; i < size_t{count} * 4; ++i) narrow_[i] = static_cast<uint8_t>(rgba[i] >> 8);
    PutPixels<uint8_t>(out_.Format, narrow_.data(), count, target, size_t{step} * bpp, grey_);
  }

 private:
  PixelBuffer& out_;
  bool grey_;
  std::vector<uint16_t> gamma_;
  std::vector<uint16_t> corrected_;
  std::vector<uint8_t> narrow_;
};

// Refuses an image above the pixel limit from its header, before the load
// allocates anything (a file that does not start with a header is left to
// the load to refuse).
void CheckPixelLimit(const uint8_t* head, size_t size, const DecodeOptions& options) {
  // The 24 bytes are the 8-byte signature, the chunk's length and type, then width and height,
  // hence the offsets 12, 16 and 20. The size test precedes the compare, so a shorter buffer is
  // never read.
  if (options.MaxPixels == kNoPixelLimit || size < 24 || std::memcmp(head + 12, "IHDR", 4) != 0) {
    return;
  }
  // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 and pass the limit.
  const uint64_t pixels = uint64_t{LoadBigEndian32(head + 16)} * LoadBigEndian32(head + 20);
  if (pixels > options.MaxPixels) {
    TPNGObject image;
    image.RaiseImageError<EPNGSizeExceeds>("The image has " + std::to_string(pixels) +
                                           " pixels, more than the decode's limit of " +
                                           std::to_string(options.MaxPixels) + ".");
  }
}

// Takes one of two routes. Display samples in an 8-bit format are read from the image's store
// after one load. Raw or 16-bit samples need more than the store keeps, so the load only checks
// the file and DecodeFileSamples then goes over the same bytes, which must stay valid until the
// return.
PixelBuffer DecodeBytes(const uint8_t* data, size_t size, PixelFormat format,
                        const DecodeOptions& options) {
  platform::TMemoryViewStream stream(data, size);
  TPNGObject image;
  ApplyDecodeOptions(image, options);
  // True for RGB8 with Display samples; false for RGB16, and for RGB8 with Raw samples.
  const bool held = options.Samples == SampleValues::Display && !IsWide(format);
  // The load checks the file; the samples come from the second pass, so it
  // only inflates the image data, storing no row.
  if (!held) image.DecodeRowLimit = 0;
  image.LoadFromStream(stream);
  if (held) return ReadPixels(image, format);
  const TChunkIHDR& header = image.HeaderChunk();
  // The same test as in ReadPixels, repeated because this route does not go through it.
  if (!header.PixelRows || !header.StoreLayout.supported) {
    image.RaiseImageError<EPngInvalidIHDR>(msg::kInvalidIHDR);
  }
  header.RequireFieldsFitStore();
  PixelBuffer out;
  out.Format = format;
  out.Width = header.HeaderFields.Width;
  out.Height = header.HeaderFields.Height;
  // Up to 8 bytes a pixel: more than the image's own store.
  try {
    out.Pixels.resize(out.Stride() * out.Height);
  } catch (const std::bad_alloc&) {
    image.RaiseImageError<EPNGOutMemory>(msg::kOutOfResources);
  }
  const ColorKind kind = ColorKindOf(header.HeaderFields.ColorType);
  // Raw samples get an empty table, so the file's gamma does not touch them. The buffer has its
  // size and format by now, as the sink writes straight into it.
  BufferSink sink(
      out, kind == ColorKind::Grey || kind == ColorKind::GreyAlpha,
      options.Samples == SampleValues::Display ? WideGammaTable(image) : std::vector<uint16_t>{});
  DecodeFileSamples(image, data, size, sink);
  return out;
}

}  // namespace

// Has to run before the load that it should govern. The pixel limit and the kind of samples are
// not passed on, since the decode functions act on them themselves.
void ApplyDecodeOptions(TPNGObject& image, const DecodeOptions& options) {
  image.Settings.HelperThreads = options.HelperThreads;
  image.Settings.MaxTextBytes = options.MaxTextBytes;
  image.Settings.MaxTextBytesPerImage = options.MaxTextBytesPerImage;
}

PixelBuffer DecodePngFile(const std::string& path, PixelFormat format,
                          const DecodeOptions& options) {
  // Both argument checks run before the file is opened, so a wrong format or option is reported
  // even when the path is wrong too.
  CheckDecodeFormat(format);
  CheckDecodeOptions(options);
  platform::TFileStream file(path, platform::FileMode::OpenReadShareDenyWrite);
  uint8_t head[24] = {};
  // ReadFully's count is passed as the size: a file shorter than 24 bytes skips the limit test and
  // is left for the load to judge.
  CheckPixelLimit(head, static_cast<size_t>(ReadFully(file, head, sizeof head)), options);
  // Seeks back by the distance read, so the load starts at the signature even after a short read.
  file.Seek(-file.Position());
  if (options.Samples == SampleValues::Display && !IsWide(format)) {
    // What the image object holds: the file is streamed, never held whole.
    TPNGObject image;
    ApplyDecodeOptions(image, options);
    image.LoadFromStream(file);
    return ReadPixels(image, format);
  }
  // The second pass over the image data reads the file's bytes.
  const int64_t size = std::max<int64_t>(file.Size(), 0);
  std::vector<uint8_t> bytes;
  try {
    // An allocation that fails is reported as the codec's own out-of-memory error instead of
    // std::bad_alloc.
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    TPNGObject().RaiseImageError<EPNGOutMemory>(msg::kOutOfResources);
  }
  // Cut to the bytes that were really read, in case the file gave fewer than its size promised.
  bytes.resize(static_cast<size_t>(ReadFully(file, bytes.data(), size)));
  return DecodeBytes(bytes.data(), bytes.size(), format, options);
}

PixelBuffer DecodePngMemory(const void* data, size_t size, PixelFormat format,
                            const DecodeOptions& options) {
  CheckDecodeFormat(format);
  CheckDecodeOptions(options);
  // Looks at the caller's bytes in place. With size 0 it returns before touching data.
  CheckPixelLimit(static_cast<const uint8_t*>(data), size, options);
  return DecodeBytes(static_cast<const uint8_t*>(data), size, format, options);
}

// Rebuilds the image from the source in a fixed order: checks, chunks, header fields, pixel store,
// colours, then rows. Both the source check and the 16-bit refusal come before the old chunks are
// dropped, so those errors leave the image unchanged.
void WritePixels(TPNGObject& image, const PixelSource& source) {
  CheckSource(image, source);
  if (IsWide(source.Format)) {
    throw std::invalid_argument("an image object keeps 8-bit samples: encode 16-bit pixels");
  }
  const size_t stride = SourceStride(source);
  image.RemoveAllChunks();  // also makes the gamma tables the identity
  // Appended in the order a PNG file needs: header, palette, transparency, image data, end.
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
  // The store is laid out from the fields, so they are set first; the row and alpha pointers used
  // further down lead into it, so they are fetched afterwards.
  header->RebuildPixelStore();

  if (plte) {
    plte->EntryCount = static_cast<int32_t>(source.PaletteSize);
    for (uint32_t i = 0; i < source.PaletteSize; ++i) {
      // The colours live in the header's colour table, while the palette chunk gets only their
      // number. The source packs red, green and blue, so entry 2 is at bytes 6 to 8.
      platform::RGBQUAD& e = header->BitmapDescription.bmiColors[i];
      e.rgbRed = source.Palette[3 * i];
      e.rgbGreen = source.Palette[3 * i + 1];
      e.rgbBlue = source.Palette[3 * i + 2];
    }
  }
  if (source.Format == PixelFormat::Grey8 || source.Format == PixelFormat::GA8) {
    // The ramp the decoder would lay out, so the image reads back as written.
    for (int i = 0; i < 256; ++i) {
      platform::RGBQUAD& e = header->BitmapDescription.bmiColors[i];
      e.rgbRed = e.rgbGreen = e.rgbBlue = static_cast<uint8_t>(i);
    }
  }
  if (trns) {
    // The alpha values go to two places: the table of 256 that RowReader looks up, and the
    // payload, which must be resized before the copy. With 3 values for 10 colours the payload has
    // 3 bytes, and entries 3 to 9 stay opaque at 255.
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
        // Copies the width, not the stride, so the source's padding stays out of the store.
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
        // The alpha plane runs top-down without padding, unlike the bottom-up colour rows, so its
        // row is found by plain multiplication.
        uint8_t* alpha = alpha_plane + size_t{y} * source.Width;
        for (uint32_t x = 0; x < source.Width; ++x, in += 4, row += 3) {
          row[0] = in[2];
          row[1] = in[1];
          row[2] = in[0];
          alpha[x] = in[3];
        }
        break;
      }
      case PixelFormat::GA8: {
        uint8_t* alpha = alpha_plane + size_t{y} * source.Width;
        for (uint32_t x = 0; x < source.Width; ++x, in += 2) {
          row[x] = in[0];
          alpha[x] = in[1];
        }
        break;
      }
      default:  // 16-bit formats were refused above
        break;
    }
  }
}

namespace {

void CheckEncodeOptions(const EncodeOptions& options) {
  // At least one filter type must be allowed, and bits above 4 name none.
  if (options.Filters == 0 || options.Filters > kAllFilters) {
    throw std::invalid_argument("EncodeOptions::Filters must be EncodeFilters bits 0 to 4");
  }
  if (options.Level > 9) throw std::invalid_argument("EncodeOptions::Level must be 0 to 9");
}

// Serves the 8-bit route, where the image saves itself; WriteWidePng gets the same options as
// arguments.
void ApplyOptions(TPNGObject& image, const EncodeOptions& options) {
  image.EncodeFilters = options.Filters;
  image.DeflateLevel = options.Level;
  image.InterlaceOnSave = options.Interlace ? 1 : 0;
}

// An encode whose every check ran before anything is written: 16-bit
// formats go straight from the caller's rows, the others through an image
// object.
class PreparedEncode {
 public:
  // The options are checked first for both routes. An 8-bit source is copied into the image here,
  // while a 16-bit one is only checked and its rows are read later, in WriteTo.
  PreparedEncode(const PixelSource& source, const EncodeOptions& options)
      : source_(source), options_(options) {
    CheckEncodeOptions(options);
    if (IsWide(source.Format)) {
      CheckSource(image_, source);
    } else {
      WritePixels(image_, source);
      ApplyOptions(image_, options);
    }
  }

  void WriteTo(platform::TStream& stream) {
    if (!IsWide(source_.Format)) {
      image_.SaveToStream(stream);
      return;
    }
    WideRows rows;
    rows.pixels = source_.Pixels;
    rows.width = source_.Width;
    rows.height = source_.Height;
    rows.stride = SourceStride(source_);
    // Each wide sample has two bytes, so the 8 bytes of an RGBA16 pixel make 4 channels.
    rows.channels = BytesPerPixel(source_.Format) / 2;
    WriteWidePng(image_, stream, rows, options_.Filters, options_.Level, options_.Interlace);
  }

 private:
  TPNGObject image_;
  // Held by reference and read again in WriteTo, so the caller's source and options must outlive
  // this object.
  const PixelSource& source_;
  const EncodeOptions& options_;
};

}  // namespace

std::vector<uint8_t> EncodePngMemory(const PixelSource& source, const EncodeOptions& options) {
  PreparedEncode encode(source, options);
  platform::TMemoryStream stream;
  encode.WriteTo(stream);
  return stream.Bytes();
}

void EncodePngFile(const std::string& path, const PixelSource& source,
                   const EncodeOptions& options) {
  // Prepared before the file is created, so a refused source or option leaves whatever is at path
  // as it was. A failure while writing comes too late for that.
  PreparedEncode encode(source, options);
  platform::TFileStream stream(path, platform::FileMode::Create);
  encode.WriteTo(stream);
  stream.Close();
}

}  // namespace png
