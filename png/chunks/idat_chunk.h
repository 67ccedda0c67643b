// The IDAT chunk: decodes the image data run into the header's pixel store
// and re-encodes the store when the image is saved. It keeps no payload.
#pragma once

#include <pngcanvas/export.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "../chunk.h"

namespace png {

class TChunkIHDR;
class CompressionSession;
struct PixelLayout;
struct TDeflatedImageData;
class RecordScope;
struct CandidateKernels;
struct UnfilterKernels;

class PNGCANVAS_API TChunkIDAT : public TChunk {
  PNGCANVAS_CHUNK_CLASS(TChunkIDAT)
 public:
  explicit TChunkIDAT(TPNGObject& owner, const TChunkClass& cls = Class);
  ~TChunkIDAT() override;

  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  bool WriteTo(platform::TStream& stream) override;

  // Shared by decoder and encoder; set at the start of each ReadFrom / WriteTo.
  TChunkIHDR* CachedHeader = nullptr;
  int32_t CachedWidth = 0;
  int32_t CachedHeight = 0;
  uint32_t ScanlineSize = 0;
  uint32_t FilterDistance = 0;

  // Encoder buffers (live only during WriteTo).
  std::array<std::vector<uint8_t>, 5> CandidateRows;
  std::vector<uint8_t> RawRow;

  // Decoder buffers (live only during ReadFrom).
  std::array<std::vector<uint8_t>, 2> RowBuffers;
  uint8_t CurrentRow = 0;
  int64_t PayloadEnd = 0;

  // Decoder steps.
  int32_t InflateIntoRow(CompressionSession& context, uint8_t* target, int32_t count);
  void DecodeSequentialRows(CompressionSession& context);
  void DecodeAdam7Passes(CompressionSession& context);
  void UnfilterRow();
  void FillGreyColourTable();

  // Encoder steps.
  void EncodeRowsInOrder(platform::TStream& stream, CompressionSession& context);
  void EncodeRowsByPass(platform::TStream& stream, CompressionSession& context);
  uint8_t ChooseRowFilter();
  void FeedDeflater(CompressionSession& context, const uint8_t* bytes, uint32_t count);
  void FinishDeflater(CompressionSession& context);
  void EmitIdatChunk(platform::TStream& stream, const uint8_t* bytes, uint32_t count);

 private:
  // Decoder helpers: step from a finished IDAT chunk to the next one of the
  // run, read up to the end of the current payload, and check a stored CRC.
  void EnterNextChunk(platform::TStream& stream);
  void SkipRestOfPayload(CompressionSession& context);
  void CheckStoredCrc(platform::TStream& stream);
  // Decodes the run with the fast engine; false when it gave the run up (or
  // was not tried), with the stream, the run's state and the store as they
  // were at the first IDAT chunk, for zlib to decode.
  bool DecodeWithFastEngine(platform::TStream& stream);
  // Encoder: writes the image data recorded by an earlier save if this save
  // would deflate the very same; false (nothing written) otherwise.
  bool WriteRecordedImageData(platform::TStream& stream, const TDeflatedImageData& recorded,
                              const PixelLayout& written, uint32_t chunk_size);

  uint32_t running_crc_ = 0;  // CRC register of the IDAT chunk being read
  // Picked by ReadFrom for the image's filter distance; held by pointer so
  // that the kernel table stays out of this header.
  std::unique_ptr<UnfilterKernels> unfilter_;
  const CandidateKernels* candidate_kernels_ = nullptr;  // the encoder's, picked per save
  // While set, the data stream fed to deflate and the deflated bytes written
  // are appended here; without deflate_, rows are only collected.
  std::vector<uint8_t>* filtered_record_ = nullptr;
  std::vector<uint8_t>* compressed_record_ = nullptr;
  bool deflate_ = true;
  friend class RecordScope;
};

}  // namespace png
