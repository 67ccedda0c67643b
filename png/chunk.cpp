/*
 * Loads, saves and creates chunks, and keeps the process-wide list that maps a type to a class. A
 * load asks NewChunkForType for an object, whose ReadFrom then takes the payload and checks the
 * CRC; WriteTo produces the same framing again. Payload bytes go through ResizePayload, so the
 * size field and the buffer stay in step. Lookups fill the list with the built-in classes on first
 * use, and a type without a class becomes a plain TChunk that still carries its bytes.
 */
#include "png/chunk.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/stream.h"
#include "png/chunks/gama_chunk.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/chunks/text_chunk.h"
#include "png/chunks/time_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/chunks/ztxt_chunk.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

const TChunkClass TChunk::Class{"TChunk", &CreateChunkOfClass<TChunk>};
PNGCANVAS_DEFINE_CHUNK_CLASS(TChunkIEND);

// The buffer starts with its one spare byte, so Payload() points at real storage even at size 0.
// "TChunk" has no tail after six characters, so a plain chunk keeps an all-zero ChunkType until
// someone sets it.
TChunk::TChunk(TPNGObject& owner, const TChunkClass& cls) : payload_(1, 0), owner_(&owner) {
  const std::string type = cls.TypeText();
  if (type.size() == 4)
    ChunkType = ChunkTag::FromBytes(reinterpret_cast<const uint8_t*>(type.data()));
}

void TChunk::ResizePayload(uint32_t size) {
  // Widened before adding 1, since 0xFFFFFFFF + 1 would wrap to 0 in 32 bits. Only bytes added by
  // growth are zeroed: shrinking from 10 to 4 leaves the old fifth byte in the spare place.
  payload_.resize(size_t{size} + 1, 0);
  payload_size_ = size;
}

TChunkIHDR* TChunk::OwnerHeader() const {
  TChunk* first = owner_->ChunkList.ChunkAt(0);
  if (!first) return nullptr;
  auto* header = dynamic_cast<TChunkIHDR*>(first);
  if (!header) platform::Raise<platform::EInvalidCast>(platform::kInvalidCastMessage);
  return header;
}

void TChunk::CopyFrom(const TChunk& source) {
  ChunkType = source.ChunkType;
  ResizePayload(source.PayloadSize());
  if (source.PayloadSize() != 0) {
    std::memcpy(Payload(), source.Payload(), source.PayloadSize());
  }
}

int64_t ReadFully(platform::TStream& stream, uint8_t* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const int64_t got = stream.Read(buffer + done, count - done);
    // Zero or a negative count ends the loop, so a stream with nothing left cannot keep it
    // spinning.
    if (got <= 0) break;
    done += got;
  }
  return done;
}

namespace {
// What a read of a stated length reserves before the stream has shown it
// holds that much.
constexpr size_t kFirstReadStep = size_t{1} << 20;
}  // namespace

std::vector<uint8_t> ReadAtMost(platform::TStream& stream, uint32_t count) {
  std::vector<uint8_t> bytes;
  size_t step = kFirstReadStep;
  while (bytes.size() < count) {
    // For a count of 5 MiB the steps are 1, 2 and then the remaining 2 MiB.
    const size_t want = std::min<size_t>(step, count - bytes.size());
    const size_t at = bytes.size();
    bytes.resize(at + want);
    const auto filled =
        static_cast<size_t>(ReadFully(stream, bytes.data() + at, static_cast<int64_t>(want)));
    // Trims the part the stream did not fill, so the size is exactly what arrived.
    bytes.resize(at + filled);
    if (filled < want) break;
    step *= 2;  // grow geometrically: memory tracks what the stream delivers
  }
  return bytes;
}

bool TChunk::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  // Must come before the cast, which would turn -1 into 4294967295.
  if (length < 0) OwnerImage().RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);
  const auto wanted = static_cast<uint32_t>(length);
  uint32_t got = wanted;
  if (wanted <= kFirstReadStep) {  // straight into the payload: no copy
    ResizePayload(wanted);
    got = static_cast<uint32_t>(ReadFully(stream, Payload(), wanted));
    if (got < wanted) ResizePayload(got);
  } else {
    std::vector<uint8_t> bytes = ReadAtMost(stream, wanted);
    got = static_cast<uint32_t>(bytes.size());
    ResizePayload(got);
    if (got != 0) std::memcpy(Payload(), bytes.data(), got);
  }
  // A chunk cut short by the end of the stream cannot match its CRC.
  if (got < wanted) OwnerImage().RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);

  uint8_t stored[4] = {0, 0, 0, 0};
  ReadFully(stream, stored, 4);
  // The CRC covers type and payload but not the length. The running value passes from one call to
  // the next, so the final inversion happens once, after both. The type comes from the parameter;
  // ChunkType is not touched here.
  uint32_t crc = AccumulateCrc(0xFFFFFFFFu, type.bytes.data(), 4);
  crc = AccumulateCrc(crc, Payload(), PayloadSize()) ^ 0xFFFFFFFFu;
  if (crc != LoadBigEndian32(stored))
    OwnerImage().RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);
  return true;
}

bool TChunk::WriteTo(platform::TStream& stream) {
  uint8_t frame[4];
  StoreBigEndian32(frame, PayloadSize());
  stream.Write(frame, 4);
  stream.Write(ChunkType.bytes.data(), 4);
  if (PayloadSize() != 0) stream.Write(Payload(), PayloadSize());
  uint32_t crc = AccumulateCrc(0xFFFFFFFFu, ChunkType.bytes.data(), 4);
  crc = AccumulateCrc(crc, Payload(), PayloadSize()) ^ 0xFFFFFFFFu;
  StoreBigEndian32(frame, crc);
  stream.Write(frame, 4);
  return true;
}

namespace {

// Each slot points to a separately allocated cell holding one class reference.
// The built-in classes go in on first use, from whichever thread comes first,
// so a load works even while the program's globals are still being made.
TPNGPointerList* chunk_class_registry = nullptr;
// Stays spent after ReleaseChunkClasses, so the built-in classes are not added a second time and
// lookups must cope with a null list.
std::once_flag built_in_classes_once;

void AppendChunkClass(const TChunkClass& cls) {
  if (!chunk_class_registry) chunk_class_registry = new TPNGPointerList(nullptr);
  // Stores the address of cls, not a copy: the class object must outlive the registry.
  chunk_class_registry->Append(new const TChunkClass*(&cls));
}

void AppendBuiltInChunkClasses() {
  AppendChunkClass(TChunkIEND::Class);
  AppendChunkClass(TChunkIHDR::Class);
  AppendChunkClass(TChunkIDAT::Class);
  AppendChunkClass(TChunkPLTE::Class);
  AppendChunkClass(TChunkgAMA::Class);
  AppendChunkClass(TChunktRNS::Class);
  AppendChunkClass(TChunktIME::Class);
  AppendChunkClass(TChunktEXt::Class);
  AppendChunkClass(TChunkzTXt::Class);
}

void EnsureBuiltInChunkClasses() {
  std::call_once(built_in_classes_once, AppendBuiltInChunkClasses);
}

const TChunkClass& ClassAt(uint32_t i) {
  return **static_cast<const TChunkClass**>(chunk_class_registry->ItemAt(i));
}

}  // namespace

void AddChunkClass(const TChunkClass& cls) {
  // Built-in classes go in first, so an added class with the type of a built-in one is never
  // chosen.
  EnsureBuiltInChunkClasses();
  AppendChunkClass(cls);
}

void RegisterBuiltInChunkClasses() {
  EnsureBuiltInChunkClasses();
}

void ReleaseChunkClasses() {
  if (!chunk_class_registry) return;
  for (uint32_t i = 0; i < chunk_class_registry->SlotCount(); ++i) {
    // Frees the cell only; the class object it points to is not owned here.
    delete static_cast<const TChunkClass**>(chunk_class_registry->ItemAt(i));
  }
  delete chunk_class_registry;
  chunk_class_registry = nullptr;
}

std::vector<const TChunkClass*> RegisteredChunkClasses() {
  EnsureBuiltInChunkClasses();
  std::vector<const TChunkClass*> classes;
  if (!chunk_class_registry) return classes;
  for (uint32_t i = 0; i < chunk_class_registry->SlotCount(); ++i) classes.push_back(&ClassAt(i));
  return classes;
}

std::unique_ptr<TChunk> NewChunkForType(TPNGObject& owner, const ChunkTag& type) {
  EnsureBuiltInChunkClasses();
  const TChunkClass* chosen = &TChunk::Class;
  if (chunk_class_registry) {
    for (uint32_t i = 0; i < chunk_class_registry->SlotCount(); ++i) {
      if (type.Is(ClassAt(i).TypeView())) {
        chosen = &ClassAt(i);
        break;
      }
    }
  }
  std::unique_ptr<TChunk> chunk = chosen->create(owner);
  // Needed for the plain fallback, whose constructor leaves the type zero; WriteTo later writes
  // this tag.
  chunk->ChunkType = type;
  return chunk;
}

}  // namespace png
