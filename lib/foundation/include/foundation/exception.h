// The exception family of the class libraries: Vo::Exception and the general failures
// (operating-system error, invalid argument, invalid index, invalid handle, cancelled
// operation). Raised by value, caught by reference; what() reads the current message.
#pragma once

#include <cstdint>
#include <exception>

#include "foundation/object.h"
#include "foundation/string.h"

namespace Vo {

class Exception : public Object, public std::exception {
 public:
  explicit Exception(const String& message);
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() override;

  String GetTypeName() const override;
  virtual const String& GetMessage() const;
  // The message's narrow form (its ANSI-code-page text).
  const char* what() const noexcept override;

 protected:
  void SetMessage(const String& message);

 private:
  String message_;
};

// A failed system call with its Windows error code.
class OSException : public Exception {
 public:
  // The system's text for the code (English, with its line end), or a fallback text.
  explicit OSException(std::uint32_t errorCode);
  // "<text> (<code as signed decimal>)"
  OSException(const String& text, std::uint32_t errorCode);

  String GetTypeName() const override;
  std::uint32_t GetErrorCode() const { return errorCode_; }

 private:
  std::uint32_t errorCode_;
};

class InvalidArgumentException : public Exception {
 public:
  explicit InvalidArgumentException(const String& message) : Exception(message) {}
  String GetTypeName() const override;
};

class InvalidIndexException : public InvalidArgumentException {
 public:
  explicit InvalidIndexException(const String& message) : InvalidArgumentException(message) {}
  String GetTypeName() const override;
};

// Error code 6; the default message is "Invalid handle exception (6)".
class InvalidHandleException : public OSException {
 public:
  InvalidHandleException();
  explicit InvalidHandleException(const String& text);
  String GetTypeName() const override;
};

class OperationCanceledException : public Exception {
 public:
  explicit OperationCanceledException(const String& message) : Exception(message) {}
  String GetTypeName() const override;
};

}  // namespace Vo
