// The chunk base class, the chunk class registry and the chunk framing.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chunk_type.h"

namespace platform {
class TStream;
}

namespace png {

class TPNGObject;
class TChunk;
class TChunkIHDR;

// A class reference: the class name (the chunk type is its tail) and its
// virtual constructor.
struct TChunkClass {
  std::string_view class_name;
  std::unique_ptr<TChunk> (*create)(TPNGObject& owner);

  // The class name without its first six characters ("TChunkIHDR" -> "IHDR").
  std::string_view TypeView() const {
    return class_name.size() > 6 ? class_name.substr(6) : std::string_view();
  }
  std::string TypeText() const { return std::string(TypeView()); }
};

template <class T>
std::unique_ptr<TChunk> CreateChunkOfClass(TPNGObject& owner) {
  return std::make_unique<T>(owner);
}

// Declares the class reference of a chunk class; pair with PNGCANVAS_DEFINE_CHUNK_CLASS.
// clang-format off
#define PNGCANVAS_CHUNK_CLASS(Name)                                \
 public:                                                           \
  static const ::png::TChunkClass Class;                           \
  const ::png::TChunkClass& GetClass() const override { return Class; }

#define PNGCANVAS_DEFINE_CHUNK_CLASS(Name) \
  const ::png::TChunkClass Name::Class{#Name, &::png::CreateChunkOfClass<Name>}
// clang-format on

class PNGCANVAS_API TChunk {
 public:
  static const TChunkClass Class;
  explicit TChunk(TPNGObject& owner) : TChunk(owner, Class) {}
  virtual ~TChunk() = default;
  TChunk(const TChunk&) = delete;
  TChunk& operator=(const TChunk&) = delete;

  virtual const TChunkClass& GetClass() const { return Class; }
  // The type name the object's class stands for; empty for a plain TChunk.
  std::string TypeText() const { return GetClass().TypeText(); }

  // Base: copies the type and the payload of any chunk.
  virtual void CopyFrom(const TChunk& source);
  // Base: reads length payload bytes and the CRC that follows, and checks it.
  // The stream stands just after the chunk's type field.
  virtual bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length);
  // Base: writes length, type, payload and CRC.
  virtual bool WriteTo(platform::TStream& stream);

  // PayloadSize = size; keeps the bytes that fit. One spare byte always follows.
  void ResizePayload(uint32_t size);
  uint8_t* Payload() { return payload_.data(); }
  const uint8_t* Payload() const { return payload_.data(); }
  uint32_t PayloadSize() const { return payload_size_; }

  TPNGObject& OwnerImage() const { return *owner_; }
  // The chunk at position 0 of the owner's list as a header; nullptr when the
  // list is empty; raises EInvalidCast when position 0 holds another class.
  TChunkIHDR* OwnerHeader() const;

  ChunkTag ChunkType;

 protected:
  TChunk(TPNGObject& owner, const TChunkClass& cls);

 private:
  friend class TPNGList;  // relinks the owner when an image moves

  std::vector<uint8_t> payload_;
  uint32_t payload_size_ = 0;
  TPNGObject* owner_;
};

// An IEND chunk is a plain chunk whose type comes from its class name.
class PNGCANVAS_API TChunkIEND : public TChunk {
  PNGCANVAS_CHUNK_CLASS(TChunkIEND)
 public:
  explicit TChunkIEND(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}
};

// Registry of chunk classes. The nine built-in classes are registered in a
// fixed order on first use, once per process, from any thread; lookups are then
// safe from any number of threads. AddChunkClass and ReleaseChunkClasses change
// process-wide state: call them while no other thread loads an image.
PNGCANVAS_API void AddChunkClass(const TChunkClass& cls);
// Makes sure the built-in classes are registered (they are, once, on first use).
PNGCANVAS_API void RegisterBuiltInChunkClasses();
// Frees the registry (module shut-down); later lookups give plain chunks.
PNGCANVAS_API void ReleaseChunkClasses();
// Registered classes in registration order (for tests).
PNGCANVAS_API std::vector<const TChunkClass*> RegisteredChunkClasses();
// A new chunk of the first registered class whose TypeText equals the type,
// or a plain TChunk; its ChunkType is set to the type given.
PNGCANVAS_API std::unique_ptr<TChunk> NewChunkForType(TPNGObject& owner, const ChunkTag& type);

// Reads up to count bytes, also from a stream that delivers fewer per call;
// returns how many arrived (fewer only at the end of the data).
PNGCANVAS_API int64_t ReadFully(platform::TStream& stream, uint8_t* buffer, int64_t count);

// Reads count bytes into a growing buffer without trusting count: memory
// follows what the stream actually delivers. Returns the bytes read.
PNGCANVAS_API std::vector<uint8_t> ReadAtMost(platform::TStream& stream, uint32_t count);

// The PNG file signature.
inline constexpr uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Chunk lengths at or above this are refused (the PNG format caps them at 2^31 - 1).
inline constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;

}  // namespace png
