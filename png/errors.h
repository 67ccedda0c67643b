// The codec's error family: sixteen classes, each derived directly from the
// platform's Exception, each raised with a fixed message through
// TPNGObject::RaiseImageError.
#pragma once

#include <pngcanvas/export.h>

#include "../platform/exception.h"

namespace png {

// #Name passes the class name as text to the platform's Exception, so renaming a class changes
// that text too. The expansion has no closing semicolon; each use supplies it.
#define PNGCANVAS_ERROR_CLASS_(Name)                                                         \
  class PNGCANVAS_API Name : public ::platform::Exception {                                  \
   public:                                                                                   \
    explicit Name(std::string message) : ::platform::Exception(#Name, std::move(message)) {} \
  }

// No class here derives from another, so a handler for EPngError does not catch the rest.
PNGCANVAS_ERROR_CLASS_(EPngError);
PNGCANVAS_ERROR_CLASS_(EPngUnexpectedEnd);
PNGCANVAS_ERROR_CLASS_(EPngInvalidCRC);
PNGCANVAS_ERROR_CLASS_(EPngInvalidIHDR);
PNGCANVAS_ERROR_CLASS_(EPNGMissingMultipleIDAT);
PNGCANVAS_ERROR_CLASS_(EPNGZLIBError);
PNGCANVAS_ERROR_CLASS_(EPNGInvalidPalette);
PNGCANVAS_ERROR_CLASS_(EPNGInvalidFileHeader);
PNGCANVAS_ERROR_CLASS_(EPNGIHDRNotFirst);
PNGCANVAS_ERROR_CLASS_(EPNGSizeExceeds);
PNGCANVAS_ERROR_CLASS_(EPNGUnknownCriticalChunk);
PNGCANVAS_ERROR_CLASS_(EPNGUnknownCompression);
PNGCANVAS_ERROR_CLASS_(EPNGUnknownInterlace);
PNGCANVAS_ERROR_CLASS_(EPNGNoImageData);
PNGCANVAS_ERROR_CLASS_(EPNGHeaderNotPresent);
PNGCANVAS_ERROR_CLASS_(EPNGOutMemory);

#undef PNGCANVAS_ERROR_CLASS_

// The fixed messages, character for character.
namespace msg {
inline constexpr const char* kIncompatibleChunks = "The chunks must be compatible to be assigned.";
// Raised by SetWidth and SetHeight for every value, the current size included. Adjacent literals
// join without a separator, so a piece that breaks between words carries its own trailing space.
inline constexpr const char* kNoResize =
    "The \"Portable Network Graphics\" image can not be resize by changing width and height "
    "properties. Try assigning the image from a bitmap.";
inline constexpr const char* kNoPaletteEntry = "There is no such palette entry.";
// LoadFromStream raises it when ReadFully returns 0 for a chunk's length field, as when the stream
// stops between chunks before IEND.
inline constexpr const char* kUnexpectedEnd =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an "
    "unexpected end of the file.";
// Covers framing too: LoadFromStream raises it for a length above 2^31 - 1, such as 0x80000000,
// before making a chunk.
inline constexpr const char* kInvalidCRC =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces "
    "of data (crc error)";
inline constexpr const char* kInvalidIHDR =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece "
    "of data (ihdr) might be corrupted";
inline constexpr const char* kMissingMultipleIDAT =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
inline constexpr const char* kZlibErrorPrefix =
    "Could not decompress the image because it contains invalid compressed data.\r\n "
    "Description: ";
inline constexpr const char* kInvalidPalette =
    "The \"Portable Network Graphics\" image contains an invalid palette.";
// Raised when the first eight bytes differ from the signature; by then RemoveAllChunks has emptied
// the image.
inline constexpr const char* kInvalidFileHeader =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it "
    "contains an invalid header. This file may be corruped, try obtaining it again.";
// Tested before the length cap, so a first chunk other than IHDR gives this message even when its
// length is too large.
inline constexpr const char* kIHDRNotFirst =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
    "(IHDR chunk is not the first)";
inline constexpr const char* kSizeExceeds =
    "This \"Portable Network Graphics\" image is not supported because either it's width or "
    "height exceeds the maximum size, which is 65535 pixels length.";
// Raised when a critical type gets only the base TChunk class; the chunk is already in the list
// and stays there.
inline constexpr const char* kUnknownCriticalChunk =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not "
    "be decoded.";
inline constexpr const char* kUnknownCompression =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme "
    "which could not be decoded.";
inline constexpr const char* kUnknownInterlace =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not "
    "be decoded.";
// Raised after the chunk loop when no IDAT was met; the chunks read so far stay in the list.
inline constexpr const char* kNoImageData =
    "This \"Portable Network Graphics\" image contains no data.";
// HeaderChunk raises it unless slot 0 holds an IHDR; GetWidth and GetHeight test HeaderPresent
// first and return 0 instead.
inline constexpr const char* kHeaderNotPresent =
    "This operation is not valid because the current image contains no valid header.";
inline constexpr const char* kOutOfResources =
    "Some operation could not be performed because the system is out of resources. Close some "
    "windows and try again.";
}  // namespace msg

}  // namespace png
