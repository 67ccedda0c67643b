// How the codec may run the loads and saves of one image: helper threads,
// the fast inflate engine, the widest vector instructions, and how much
// compressed text a load inflates. Each image carries its own
// (TPNGObject::Settings); but for the text limits, none of them changes what
// a load stores or a save writes, only how fast and on how many threads that
// happens.
#pragma once

#include <pngcanvas/export.h>

#include <cstddef>
#include <cstdint>

namespace png {

// Vector instruction levels, ordered: each includes the ones before it.
// Scalar runs the reference kernels.
enum class SimdLevel : uint8_t { Scalar = 0, Sse2 = 1, Ssse3 = 2, Sse41 = 3, Avx2 = 4 };

inline constexpr SimdLevel kLowestSimdLevel = SimdLevel::Scalar;
inline constexpr SimdLevel kHighestSimdLevel = SimdLevel::Avx2;

// TCodecSettings::HelperThreads: decided per image by its size and by the
// CPUs the process may use (none on one CPU).
inline constexpr uint32_t kAutoHelperThreads = 0xFFFFFFFFu;

// The default text limits: a compressed text that inflates beyond the first
// is treated like a corrupt stream; all compressed texts of one image
// together inflate to at most the second, texts dropped included.
inline constexpr size_t kMaxInflatedTextSize = size_t{16} << 20;
inline constexpr size_t kMaxInflatedTextPerImage = size_t{64} << 20;

struct TCodecSettings {
  // Helper threads a load or a save may start beside the calling thread:
  // kAutoHelperThreads, 0 for none, or up to that many whenever the work
  // has a share to hand over, whatever the image's size or the CPU count.
  // A load uses one at most; a large save one per segment it deflates.
  uint32_t HelperThreads = kAutoHelperThreads;
  // A helper thread first moves off the calling thread's core, so that the
  // system does not keep both on one core while it balances the load. Off:
  // it pays only where the caller keeps its own core busy (the command).
  bool PlaceHelpersOffCaller = false;
  // The fast inflate engine for image data, where the build has one; off,
  // zlib inflates everything. Outcomes are zlib's either way.
  bool FastInflate = true;
  // Image data (filtered bytes) below this goes to zlib even so: the fast
  // engine's fixed costs (its state, its windows) outweigh what it saves
  // there. Zlib inflates a 16 x 16 icon several times faster, a 30 KiB one a
  // little slower. Tests set 0 to run the fast engine on small images.
  uint32_t FastInflateMinBytes = uint32_t{16} << 10;
  // The widest vector instructions the row kernels may use (the CPU's own
  // level when it is lower).
  SimdLevel SimdCap = kHighestSimdLevel;
  // Bytes one zTXt text may inflate to, and all of an image's together; a
  // text past either loads empty (nothing is raised).
  size_t MaxTextBytes = kMaxInflatedTextSize;
  size_t MaxTextBytesPerImage = kMaxInflatedTextPerImage;

  bool operator==(const TCodecSettings&) const = default;
};

// The settings new images start with: the defaults above, or those of the
// innermost ScopedCodecSettings alive on the calling thread.
PNGCANVAS_API TCodecSettings DefaultCodecSettings();

// While it lives, images made on this thread start with the given settings
// (a test runs one variant without touching other threads' images).
class PNGCANVAS_API ScopedCodecSettings {
 public:
  explicit ScopedCodecSettings(const TCodecSettings& settings);
  ~ScopedCodecSettings();
  ScopedCodecSettings(const ScopedCodecSettings&) = delete;
  ScopedCodecSettings& operator=(const ScopedCodecSettings&) = delete;

 private:
  TCodecSettings settings_;
  const ScopedCodecSettings* outer_;
  friend PNGCANVAS_API TCodecSettings DefaultCodecSettings();
};

}  // namespace png
