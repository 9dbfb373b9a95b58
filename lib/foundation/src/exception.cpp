/*
 * Implements the exception hierarchy: a message kept as a String, offered both as such and through
 * std::exception's what(), with the Win32 error types built on top. OSException makes its message
 * from an error code, either by asking the system for its text or by appending the number to the
 * caller's text. The derived types differ mainly in their type name.
 */
#include "foundation/exception.h"

#include "win32/crt_printf.h"
#include "win32/formatmessage.h"
#include "win32/localmem.h"

namespace Vo {

Exception::Exception(const String& message) : message_(message) {}
// Copies by hand, so a field added to the class must be added here and in operator= too.
Exception::Exception(const Exception& other)
    : Object(other), std::exception(other), message_(other.message_) {}
Exception& Exception::operator=(const Exception& other) {
  message_ = other.message_;
  return *this;
}
Exception::~Exception() = default;

String Exception::GetTypeName() const { return String(u"Exception"); }
const String& Exception::GetMessage() const { return message_; }

const char* Exception::what() const noexcept {
  // The conversion may throw, and an exception leaving a noexcept function would end the process.
  try {
    return message_.ToANSI();
  } catch (...) {
    return "";
  }
}

void Exception::SetMessage(const String& message) { message_ = message; }

namespace {

// The system's text for code in language lang, or false.
bool SystemText(std::uint32_t code, DWORD lang, String& text) {
  char* buffer = nullptr;
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, code, lang, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (n == 0 || !buffer) return false;
  bool ok = true;
  // The conversion is caught here so that LocalFree below runs on this path too; the system
  // allocated the buffer and expects it back.
  try {
    text = String(ANSIString(buffer, n));
  } catch (...) {
    ok = false;
  }
  LocalFree(buffer);
  return ok;
}

}  // namespace

OSException::OSException(std::uint32_t errorCode)
    : Exception(String(u"empty message")), errorCode_(errorCode) {
  String text;
  // Language 1033 is tried first, then 0, which leaves the choice of language to the system.
  if (SystemText(errorCode, 1033, text) || SystemText(errorCode, 0, text)) {
    SetMessage(text);
  } else {
    // The code is printed as a signed number: 4294967295 without a system text appears as '-1'.
    SetMessage(String(win32::FormatText(
        u"Error code '%d' (unable to translate the error code into a system message)",
        static_cast<std::int32_t>(errorCode))));
  }
}

// The message is built in wide text so that characters outside the ANSI code page survive.
OSException::OSException(const String& text, std::uint32_t errorCode)
    : Exception(String(u"empty message")), errorCode_(errorCode) {
  SetMessage(text + String(win32::FormatText(u" (%d)", static_cast<std::int32_t>(errorCode))));
}

String OSException::GetTypeName() const { return String(u"OSException"); }
String InvalidArgumentException::GetTypeName() const { return String(u"InvalidArgumentException"); }
String InvalidIndexException::GetTypeName() const { return String(u"InvalidIndexException"); }

// Gives "Invalid handle exception (6)": the two-argument base constructor appends the code and
// does not look up the system's text.
InvalidHandleException::InvalidHandleException()
    : OSException(String(u"Invalid handle exception"), 6) {}
InvalidHandleException::InvalidHandleException(const String& text) : OSException(text, 6) {}
String InvalidHandleException::GetTypeName() const { return String(u"InvalidHandleException"); }

String OperationCanceledException::GetTypeName() const {
  return String(u"OperationCanceledException");
}

}  // namespace Vo
