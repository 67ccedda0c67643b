// Root of every exception the system raises: a class name, a message and the
// code address the error was raised from (shown in the failure report).
#pragma once

#include <pngcanvas/export.h>

#include <exception>
#include <string>

namespace platform {

class PNGCANVAS_API Exception : public std::exception {
 public:
  Exception(std::string class_name, std::string message)
      : class_name_(std::move(class_name)), message_(std::move(message)) {}

  const std::string& ClassName() const { return class_name_; }
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  const void* ExceptAddress() const { return address_; }
  void SetExceptAddress(const void* address) { address_ = address; }

 private:
  std::string class_name_;
  std::string message_;
  const void* address_ = nullptr;
};

// Declares a platform exception class that carries its own name.
#define PNGCANVAS_EXCEPTION_CLASS_(Name)                                                     \
  class PNGCANVAS_API Name : public ::platform::Exception {                                  \
   public:                                                                                   \
    explicit Name(std::string message) : ::platform::Exception(#Name, std::move(message)) {} \
  }

PNGCANVAS_EXCEPTION_CLASS_(EFOpenError);
PNGCANVAS_EXCEPTION_CLASS_(EFCreateError);
PNGCANVAS_EXCEPTION_CLASS_(EReadError);
PNGCANVAS_EXCEPTION_CLASS_(EWriteError);
PNGCANVAS_EXCEPTION_CLASS_(EOutOfMemory);
PNGCANVAS_EXCEPTION_CLASS_(EInvalidCast);
PNGCANVAS_EXCEPTION_CLASS_(EConvertError);
PNGCANVAS_EXCEPTION_CLASS_(EInvalidGraphicOperation);
PNGCANVAS_EXCEPTION_CLASS_(EInvalidGraphic);

#undef PNGCANVAS_EXCEPTION_CLASS_

// Raises E with the message, recording the caller's code address.
template <class E>
[[noreturn, gnu::noinline]] void Raise(std::string message) {
  E error(std::move(message));
  error.SetExceptAddress(__builtin_return_address(0));
  throw error;
}

// The platform's messages.
PNGCANVAS_API std::string FormatOpenError(const std::string& path);
PNGCANVAS_API std::string FormatCreateError(const std::string& path);
inline constexpr const char* kOutOfMemoryMessage = "Mémoire insuffisante";
inline constexpr const char* kInvalidCastMessage = "Transtypage incorrect";

}  // namespace platform
