// Byte streams: the abstract stream, an in-memory stream and a file stream.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class PNGCANVAS_API TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Delivers up to count bytes; returns how many (0 at the end). Never raises
  // for a short read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position. File streams raise EWriteError when
  // the bytes cannot be written, so a short count never goes unnoticed.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position by offset from where it is; returns the new position.
  // A position past the end is allowed; reads there deliver nothing.
  virtual int64_t Seek(int64_t offset) = 0;
  virtual int64_t Position() const = 0;
  // Total size in bytes, or -1 when the stream cannot tell.
  virtual int64_t Size() const { return -1; }
};

class PNGCANVAS_API TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

  const std::vector<uint8_t>& Bytes() const { return data_; }
  void Rewind() { position_ = 0; }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

enum class FileMode {
  OpenReadShareDenyWrite,  // existing file, read access, others may only read
  Create,                  // create, replacing an existing file of that name
};

// A buffered file stream. Opening raises EFOpenError or EFCreateError with the
// path as given; write and close failures raise EWriteError naming the file,
// and a read the system refuses raises EReadError naming it (the end of the
// file is not an error: Read then delivers 0).
//
// A file that cannot seek (a pipe, a terminal, a socket) is read in order: its
// Size is -1, Position still counts the bytes delivered and skipped, and a
// forward Seek moves the position at once and is made good by reading and
// dropping bytes at the next Read. A Read behind the bytes the file has
// already delivered (a backward Seek past what the buffer still holds) raises
// EReadError.
class PNGCANVAS_API TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, FileMode mode);
  ~TFileStream() override;  // closes without raising; call Close to learn of failures

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override;

  // Flushes buffered output and closes the file; raises EWriteError on failure.
  void Close();

 private:
  void FlushWrites();
  [[noreturn]] void RaiseWriteError(int error_number) const;
  [[noreturn]] void RaiseReadError(int error_number) const;
  // One read at the position (in order where the file cannot seek); returns
  // the bytes delivered, 0 at the end; raises EReadError on failure.
  size_t ReadFromFile(uint8_t* target, size_t size);
  // Reads and drops bytes up to the position; false when the file ends first.
  bool SkipToPosition();

  std::string path_;
  int fd_ = -1;
  bool writable_ = false;
  bool seekable_ = true;
  int64_t consumed_ = 0;  // bytes read from a file that cannot seek
  int64_t position_ = 0;  // logical position seen by callers
  std::vector<uint8_t> buffer_;
  int64_t buffer_start_ = 0;  // file offset of buffer_[0]
  size_t buffer_fill_ = 0;    // valid bytes (reading) or pending bytes (writing)
};

}  // namespace platform
