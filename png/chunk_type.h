// Four-byte chunk types as typed constants, with the critical bit derived.
#pragma once

#include <pngcanvas/export.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace png {

struct ChunkTag {
  std::array<uint8_t, 4> bytes{};

  constexpr ChunkTag() = default;
  constexpr explicit ChunkTag(const char (&name)[5])
      : bytes{static_cast<uint8_t>(name[0]), static_cast<uint8_t>(name[1]),
              static_cast<uint8_t>(name[2]), static_cast<uint8_t>(name[3])} {}
  static ChunkTag FromBytes(const uint8_t* p) {
    ChunkTag t;
    for (int i = 0; i < 4; ++i) t.bytes[i] = p[i];
    return t;
  }

  // The type as text: its bytes up to the first zero byte.
  std::string Text() const {
    std::string text;
    for (uint8_t b : bytes) {
      if (b == 0) break;
      text.push_back(static_cast<char>(b));
    }
    return text;
  }
  // Text() == name, without making the text (the load loop asks per chunk).
  constexpr bool Is(std::string_view name) const {
    size_t length = 0;
    while (length < bytes.size() && bytes[length] != 0) ++length;
    if (name.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
      if (bytes[i] != static_cast<uint8_t>(name[i])) return false;
    }
    return true;
  }
  // Bit 5 of the first byte clear: a reader must understand the chunk.
  constexpr bool IsCritical() const { return (bytes[0] & 0x20) == 0; }

  friend constexpr bool operator==(const ChunkTag&, const ChunkTag&) = default;
};

inline constexpr ChunkTag kIHDR{"IHDR"};
inline constexpr ChunkTag kIDAT{"IDAT"};
inline constexpr ChunkTag kIEND{"IEND"};
inline constexpr ChunkTag kPLTE{"PLTE"};
inline constexpr ChunkTag kcHRM{"cHRM"};

}  // namespace png
