// Root of every exception the system raises: a class name, a message and the
// code address the error was raised from (shown in the failure report).
#pragma once

#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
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
#define PLATFORM_EXCEPTION_CLASS(Name)                                                       \
  class Name : public ::platform::Exception {                                                \
   public:                                                                                   \
    explicit Name(std::string message) : ::platform::Exception(#Name, std::move(message)) {} \
  }

PLATFORM_EXCEPTION_CLASS(EFOpenError);
PLATFORM_EXCEPTION_CLASS(EFCreateError);
PLATFORM_EXCEPTION_CLASS(EReadError);
PLATFORM_EXCEPTION_CLASS(EWriteError);
PLATFORM_EXCEPTION_CLASS(EOutOfMemory);
PLATFORM_EXCEPTION_CLASS(EInvalidCast);
PLATFORM_EXCEPTION_CLASS(EConvertError);
PLATFORM_EXCEPTION_CLASS(EInvalidGraphicOperation);
PLATFORM_EXCEPTION_CLASS(EInvalidGraphic);

// Raises E with the message, recording the caller's code address.
template <class E>
[[noreturn, gnu::noinline]] void Raise(std::string message) {
  E error(std::move(message));
  error.SetExceptAddress(__builtin_return_address(0));
  throw error;
}

// The platform's messages.
std::string FormatOpenError(const std::string& path);
std::string FormatCreateError(const std::string& path);
inline constexpr const char* kOutOfMemoryMessage = "Mémoire insuffisante";
inline constexpr const char* kInvalidCastMessage = "Transtypage incorrect";

}  // namespace platform
