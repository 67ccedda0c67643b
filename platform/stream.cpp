/*
 * Serves byte streams from a vector in memory and from POSIX file descriptors. A file stream has
 * one buffer, used for reading or for writing as the mode chosen at opening decides. When reading,
 * it is a window on the file: Read copies from it while the position lies inside, and otherwise
 * refills it or bypasses it. When writing, it holds bytes not yet handed to the system, which go
 * out when it is full, before a seek and on Close.
 */
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exception.h"

namespace platform {

namespace {
constexpr size_t kFileBufferSize = 1 << 16;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  if (count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // After a Seek the position may lie past the end, and resize then fills the gap with zeros. With
  // 4 bytes held and the position at 10, writing 2 bytes gives size 12 and zeros in bytes 4 to 9.
  const auto end = static_cast<size_t>(position_ + count);
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset) {
  position_ = std::max<int64_t>(0, position_ + offset);
  return position_;
}

TFileStream::TFileStream(const std::string& path, FileMode mode) : path_(path) {
  if (mode == FileMode::Create) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Raise<EFCreateError>(FormatCreateError(path));
    writable_ = true;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // A directory opens on this system but is not a file that can be read.
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode))) {
      ::close(fd_);
      // The destructor does not run when a constructor throws, hence the close by hand; -1 then
      // sends a directory down the path of a failed open.
      fd_ = -1;
    }
    if (fd_ < 0) Raise<EFOpenError>(FormatOpenError(path));
    // Others may read but not write: an advisory shared lock is the nearest form here.
    ::flock(fd_, LOCK_SH | LOCK_NB);
    // Pipes, terminals and sockets cannot seek; they are read in order.
    seekable_ = ::lseek(fd_, 0, SEEK_CUR) >= 0;
  }
  buffer_.resize(kFileBufferSize);
}

TFileStream::~TFileStream() {
  if (fd_ < 0) return;
  try {
    Close();
  } catch (const Exception&) {
    // A destructor cannot report; Close is the place to learn of the failure.
  }
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  // Whichever way this ends, fd_ is left at -1, so a second Close or the destructor after a failed
  // one does nothing.
  const int fd = fd_;
  try {
    if (writable_) FlushWrites();
  } catch (...) {
    ::close(fd);
    fd_ = -1;
    throw;
  }
  fd_ = -1;
  if (::close(fd) != 0 && writable_) RaiseWriteError(errno);
}

[[noreturn]] void TFileStream::RaiseWriteError(int error_number) const {
  Raise<EWriteError>("Erreur d'écriture dans le fichier " + path_ + " : " +
                     std::strerror(error_number));
}

[[noreturn]] void TFileStream::RaiseReadError(int error_number) const {
  Raise<EReadError>("Erreur de lecture dans le fichier " + path_ + " : " +
                    std::strerror(error_number));
}

size_t TFileStream::ReadFromFile(uint8_t* target, size_t size) {
  ssize_t n;
  do {
    // pread takes its offset from position_, so seeking in a readable file needs no system call; a
    // pipe can only hand out its next bytes.
    n = seekable_ ? ::pread(fd_, target, size, position_) : ::read(fd_, target, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) RaiseReadError(errno);
  if (!seekable_) consumed_ += n;
  return static_cast<size_t>(n);
}

// Read comes here only when the buffer cannot serve the position; consumed_ includes the buffered
// bytes. With 65536 consumed and the position at 150000, 84464 bytes are dropped, at most 65536
// per pass.
bool TFileStream::SkipToPosition() {
  if (position_ < consumed_) RaiseReadError(ESPIPE);  // behind what the file has delivered
  while (consumed_ < position_) {
    const auto wanted = static_cast<size_t>(
        std::min<int64_t>(position_ - consumed_, static_cast<int64_t>(buffer_.size())));
    buffer_fill_ = 0;  // the buffer holds skipped bytes only while this runs
    if (ReadFromFile(buffer_.data(), wanted) == 0) return false;
  }
  return true;
}

void TFileStream::FlushWrites() {
  size_t done = 0;
  while (done < buffer_fill_) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_fill_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error_number = n < 0 ? errno : ENOSPC;
      // Pending bytes are discarded on failure, so that the Close that follows does not try to
      // send them again.
      buffer_fill_ = 0;
      RaiseWriteError(error_number);
    }
    done += static_cast<size_t>(n);
  }
  buffer_start_ += static_cast<int64_t>(buffer_fill_);
  buffer_fill_ = 0;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (fd_ < 0 || writable_ || count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t delivered = 0;
  while (delivered < count) {
    const int64_t buffered_end = buffer_start_ + static_cast<int64_t>(buffer_fill_);
    if (position_ >= buffer_start_ && position_ < buffered_end) {
      const int64_t n = std::min(count - delivered, buffered_end - position_);
      std::memcpy(out + delivered, buffer_.data() + (position_ - buffer_start_),
                  static_cast<size_t>(n));
      delivered += n;
      position_ += n;
      continue;
    }
    // A forward seek on a file read in order is made good by reading.
    if (!seekable_ && !SkipToPosition()) break;
    // Large reads go straight into the caller's buffer.
    const int64_t wanted = count - delivered;
    // A direct read leaves the buffer and its window as they were. A smaller one fills the window,
    // and the next pass copies from it: asking for 10 bytes may fetch 65536.
    const bool direct = wanted >= static_cast<int64_t>(buffer_.size());
    uint8_t* target = direct ? out + delivered : buffer_.data();
    const size_t target_size = direct ? static_cast<size_t>(wanted) : buffer_.size();
    const auto n = static_cast<int64_t>(ReadFromFile(target, target_size));
    if (n == 0) break;
    if (direct) {
      delivered += n;
      position_ += n;
    } else {
      buffer_start_ = position_;
      buffer_fill_ = static_cast<size_t>(n);
    }
  }
  return delivered;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (fd_ < 0 || !writable_) RaiseWriteError(EBADF);
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const size_t room = buffer_.size() - buffer_fill_;
    const size_t n = static_cast<size_t>(std::min<int64_t>(count - done, room));
    std::memcpy(buffer_.data() + buffer_fill_, in + done, n);
    buffer_fill_ += n;
    done += static_cast<int64_t>(n);
    // Flushing as soon as the buffer is full keeps room above zero on the next pass. Writing
    // 100000 bytes to a new file sends 65536 and leaves 34464 pending.
    if (buffer_fill_ == buffer_.size()) FlushWrites();
  }
  position_ += count;
  return count;
}

int64_t TFileStream::Seek(int64_t offset) {
  if (writable_) {
    // Pending bytes belong at the old offset, so they must go out before lseek moves it. If lseek
    // fails, the position stays unchanged.
    FlushWrites();
    const off_t target = ::lseek(fd_, std::max<int64_t>(0, position_ + offset), SEEK_SET);
    if (target >= 0) {
      position_ = target;
      buffer_start_ = target;
    }
    return position_;
  }
  position_ = std::max<int64_t>(0, position_ + offset);
  return position_;
}

int64_t TFileStream::Size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  // Pending output is not in st_size yet, so the end of the buffer counts too.
  return std::max<int64_t>(info.st_size, buffer_start_ + static_cast<int64_t>(buffer_fill_));
}

}  // namespace platform
