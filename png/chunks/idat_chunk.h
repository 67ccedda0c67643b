// The IDAT chunk: decodes the image data run into the header's pixel store
// and re-encodes the store when the image is saved. It keeps no payload.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "../chunk.h"

namespace png {

class TChunkIHDR;
class CompressionSession;
struct PixelLayout;
struct CandidateKernels;

class TChunkIDAT : public TChunk {
  PNG_CHUNK_CLASS(TChunkIDAT)
 public:
  explicit TChunkIDAT(TPNGObject& owner, const TChunkClass& cls = Class);
  ~TChunkIDAT() override;

  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  bool WriteTo(platform::TStream& stream) override;

  // The encoder's; set at the start of each WriteTo.
  TChunkIHDR* CachedHeader = nullptr;
  int32_t CachedWidth = 0;
  int32_t CachedHeight = 0;
  uint32_t ScanlineSize = 0;
  uint32_t FilterDistance = 0;

  // Encoder buffers (live only during WriteTo).
  std::array<std::vector<uint8_t>, 5> CandidateRows;
  std::vector<uint8_t> RawRow;

  // Encoder steps.
  void EncodeRowsInOrder(platform::TStream& stream, CompressionSession& context);
  void EncodeRowsByPass(platform::TStream& stream, CompressionSession& context);
  uint8_t ChooseRowFilter();
  void FeedDeflater(CompressionSession& context, const uint8_t* bytes, uint32_t count);
  void FinishDeflater(CompressionSession& context);
  void EmitIdatChunk(platform::TStream& stream, const uint8_t* bytes, uint32_t count);

 private:
  const CandidateKernels* candidate_kernels_ = nullptr;  // the encoder's, picked per save
};

}  // namespace png
