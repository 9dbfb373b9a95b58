/*
 * Checks message formatting from caller-supplied strings and from the system table. Two variadic
 * helpers wrap the wide and narrow calls and turn a zero return into the text <failed>, so most
 * cases compare a single string. The other tests call the API directly to examine argument arrays,
 * buffer limits and last-error values. The final test reads the error header from the source tree
 * and looks up a text for the codes it finds there.
 */
#include <gtest/gtest.h>

#include <string>

#include "win32/errors.h"
#include "win32/formatmessage.h"
#include "win32/localmem.h"

namespace {

std::u16string FormatW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  char16_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores a new buffer's address through this argument, so the
  // address of the pointer is passed, cast to the string type the signature demands.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format, 0,
                           0, reinterpret_cast<LPWSTR>(&buffer), 0, &args);
  va_end(args);
  // The text is copied out before the buffer is released, using the returned length, which
  // excludes the terminator.
  std::u16string out = n ? std::u16string(buffer, n) : u"<failed>";
  LocalFree(buffer);
  return out;
}

std::string FormatA(DWORD flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | flags, format, 0, 0, buffer, sizeof buffer,
                           &args);
  va_end(args);
  return n ? std::string(buffer, n) : "<failed>";
}

TEST(FormatMessage, InsertsAndEscapes) {
  EXPECT_EQ(u"b a b", FormatW(u"%2 %1 %2", u"a", u"b"));
  EXPECT_EQ(u"x=0042 y=-7 z=ff", FormatW(u"x=%1!04d! y=%2!d! z=%3!x!", 42, -7, 255));
  EXPECT_EQ(u"narrow wide", FormatW(u"%1!S! %2", "narrow", u"wide"));
  EXPECT_EQ(u"big=12345678901 f=2.50", FormatW(u"big=%1!I64d! f=%2!.2f!", 12345678901LL, 2.5));
  EXPECT_EQ(u"a\r\nb\rc\td%e. ", FormatW(u"a%nb%rc%td%%e%.% "));
  // %0 ends the message at once, dropping everything after it.
  EXPECT_EQ(u"stop", FormatW(u"stop%0 ignored"));
  // * takes the next insert numbers as width and precision.
  EXPECT_EQ(u"[   ab]", FormatW(u"[%1!*.*s!]", u"abc", 5, 2));
  EXPECT_EQ("A 12", FormatA(0, "%1 %2!u!", "A", 12u));
}

TEST(FormatMessage, ArgumentArrayAndIgnoreInserts) {
  // In array form each insert fills one pointer-sized slot, so the string pointer and the number 2
  // sit side by side.
  DWORD_PTR array[] = {reinterpret_cast<DWORD_PTR>("one"), 2};
  char buffer[64];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           "%1-%2!d!", 0, 0, buffer, sizeof buffer,
                           reinterpret_cast<va_list*>(array));
  ASSERT_EQ(5u, n);
  EXPECT_STREQ("one-2", buffer);

  // Ignoring inserts leaves %1 and %2!d! untouched, yet %n still becomes CR LF.
  EXPECT_EQ("keep %1 and %2!d!\r\n", FormatA(FORMAT_MESSAGE_IGNORE_INSERTS, "keep %1 and %2!d!%n"));
}

TEST(FormatMessage, BufferErrors) {
  char small[4];
  SetLastError(0);
  // Four characters plus the terminator need 5 bytes, one more than the buffer has.
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "abcd", 0, 0, small, sizeof small,
                               nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  // An insert without arguments fails.
  char buffer[16];
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "%1", 0, 0, buffer, 16, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(FormatMessage, OutputIsLimitedTo64KB) {
  // As on Windows, no message grows past 64 KB, whatever width an insert asks for.
  SetLastError(0);
  EXPECT_EQ(u"<failed>", FormatW(u"%1!999999999s!", u"x"));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(u"<failed>", FormatW(u"%1!.999999999d!", 1));
  EXPECT_EQ(u"<failed>", FormatW(u"%1!*s!", u"x", 999999999));
  // 32767 units and the terminator make 32768 units of two bytes, exactly 64 KB. One more unit of
  // width fails below.
  std::u16string fits = FormatW(u"%1!32767s!", u"x");
  EXPECT_EQ(32767u, fits.size());
  EXPECT_EQ(u"<failed>", FormatW(u"%1!32768s!", u"x"));
  // The narrow limit is the same number of bytes: 65535 characters plus the terminator fit, 65536
  // do not.
  for (DWORD width : {65535u, 65536u}) {
    std::string format = "%1!" + std::to_string(width) + "s!";
    DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>("x")};
    char* buffer = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             format.c_str(), 0, 0, reinterpret_cast<LPSTR>(&buffer), 0,
                             reinterpret_cast<va_list*>(inserts));
    EXPECT_EQ(width < 65536 ? width : 0u, n);
    LocalFree(buffer);
  }
}

TEST(FormatMessage, SystemTexts) {
  char* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                FORMAT_MESSAGE_ALLOCATE_BUFFER;
  DWORD n = FormatMessageA(flags, nullptr, ERROR_FILE_NOT_FOUND, 1033,
                           reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  ASSERT_GT(n, 0u);
  EXPECT_EQ("The system cannot find the file specified.\r\n", std::string(buffer, n));
  LocalFree(buffer);

  char16_t wide[128];
  // The code arrives as 0x80070005, so this covers the reduction to plain error 5 during the
  // lookup.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), 0, wide, 128,
                     nullptr);
  EXPECT_EQ(u"Access is denied.\r\n", std::u16string(wide, n));

  // Every code of the layer's error list has a text.
  for (DWORD code : {ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER,
                     ERROR_BROKEN_PIPE, ERROR_INSUFFICIENT_BUFFER, ERROR_NO_DATA, ERROR_MORE_DATA,
                     ERROR_NO_MORE_ITEMS, ERROR_SERVICE_NOT_ACTIVE, ERROR_PROCESS_ABORTED,
                     ERROR_NOT_FOUND, ERROR_CANCELLED, WSAECONNRESET, WSAHOST_NOT_FOUND}) {
    const char* text = win32::SystemMessageText(code);
    ASSERT_NE(nullptr, text) << code;
    std::string t(text);
    EXPECT_EQ("\r\n", t.substr(t.size() - 2)) << code;
  }

  SetLastError(0);
  // 20001 lies beyond the last row of the message table, so the lookup finds nothing.
  EXPECT_EQ(0u, FormatMessageA(flags, nullptr, 20001, 1033, reinterpret_cast<LPSTR>(&buffer), 0,
                               nullptr));
  EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, GetLastError());
  // Code 2 does have a text, so the failure comes from the requested language alone.
  EXPECT_EQ(0u, FormatMessageA(flags, nullptr, 2, 1031, reinterpret_cast<LPSTR>(&buffer), 0,
                               nullptr));
  EXPECT_EQ(ERROR_RESOURCE_LANG_NOT_FOUND, GetLastError());
}

}  // namespace

#include <fstream>
#include <regex>

namespace {

// Every Windows code the layer declares can be shown with its system text.
TEST(FormatMessage, EveryDeclaredCodeHasASystemText) {
  std::ifstream in(VELDRA_SOURCE_DIR "/platform/win32/base/include/win32/errors.h");
  ASSERT_TRUE(in.good());
  // Group 1 is the constant's name and group 3 its decimal value. A declaration is recognised only
  // when it stands on one line in this form.
  std::regex decl(R"(constexpr DWORD ((ERROR|WSA)\w*) = (\d+);)");
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, decl)) continue;
    ++checked;
    EXPECT_NE(nullptr, win32::SystemMessageText(static_cast<DWORD>(std::stoul(m[3]))))
        << m[1] << " (" << m[3] << ") has no text: add Windows' English text to "
        << "platform/win32/text/src/system_messages.cpp";
  }
  // Guards against passing without checking anything: if the header's declaration style changed,
  // the pattern would match nothing and the loop would report no error.
  EXPECT_GT(checked, 100);
}

}  // namespace
