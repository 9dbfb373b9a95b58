#include "dba/text_conversion.h"

#include <cstring>
#include <vector>

#include "foundation/char_table.h"
#include "win32/charcase.h"
#include "win32/codepage.h"
#include "win32/osversion.h"
#include "tpxclient/wire.h"

char* AnsiToOem(const char* source, char* destination) { return CharTable::AnsiToOem(source, destination); }
char* OemToAnsi(const char* source, char* destination) { return CharTable::OemToAnsi(source, destination); }
char* AnsiToOemN(const char* source, char* destination, std::size_t n) {
  return CharTable::AnsiToOemN(source, destination, n);
}
char* OemToAnsiN(const char* source, char* destination, std::size_t n) {
  return CharTable::OemToAnsiN(source, destination, n);
}
char* AnsiStrLower(char* text) { return text ? CharLowerA(text) : text; }
char* AnsiStrUpper(char* text) { return text ? CharUpperA(text) : text; }

std::string ConvertCodePage(const std::string& text, unsigned source_page, unsigned target_page) {
  if (text.empty() || text.size() > 0x7FFFFFFF) return {};
  const int n = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(source_page, 0, text.data(), n, nullptr, 0);
  if (wide <= 0) return {};
  std::vector<WCHAR> utf16(static_cast<std::size_t>(wide));
  if (MultiByteToWideChar(source_page, 0, text.data(), n, utf16.data(), wide) != wide) return {};
  const int narrow = WideCharToMultiByte(target_page, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return {};
  std::string out(static_cast<std::size_t>(narrow), '\0');
  if (WideCharToMultiByte(target_page, 0, utf16.data(), wide, out.data(), narrow, nullptr, nullptr) != narrow)
    return {};
  return out;
}

std::string Utf8ToAnsi(const std::string& text) { return ConvertCodePage(text, CP_UTF8, CP_ACP); }

namespace {

struct JournalTextField {
  std::size_t offset;
  std::size_t width;
};
constexpr JournalTextField kJournalTextFields[] = {
    {36, 64},  {100, 64}, {164, 64}, {228, 64}, {292, 64},  {356, 64},  {420, 64},
    {484, 64}, {892, 64}, {1204, 64}, {1268, 64}, {796, 80}, {1688, 80}};
constexpr JournalTextField kJournalLongField = {1360, 256};
constexpr std::size_t kJournalLongFieldSwitch = 1356;
constexpr std::uint16_t kJournalLongFieldMark = 5915;

template <typename Convert>
void JournalConvert(std::uint8_t* record, Convert convert) {
  if (!record) return;
  const auto field = [&](const JournalTextField& f) {
    char* text = reinterpret_cast<char*>(record + f.offset);
    char converted[256];
    // The field need not be terminated: take at most width - 1 characters.
    const std::size_t n = strnlen(text, f.width - 1);
    std::memcpy(converted, text, n);
    converted[n] = '\0';
    convert(converted, text, f.width);
  };
  for (const auto& f : kJournalTextFields) field(f);
  if (tpx::wire::GetU16(record + kJournalLongFieldSwitch) == kJournalLongFieldMark) field(kJournalLongField);
}

}  // namespace

void JournalRecordOemToAnsi(std::uint8_t* record) {
  JournalConvert(record, [](const char* s, char* d, std::size_t n) { CharTable::OemToAnsiN(s, d, n); });
}

void JournalRecordAnsiToOem(std::uint8_t* record) {
  JournalConvert(record, [](const char* s, char* d, std::size_t n) { CharTable::AnsiToOemN(s, d, n); });
}

const char* FormatI64Modifier() { return "I64"; }

bool FormatToI64(char* destination, std::size_t size, const char* format) {
  if (!destination || size == 0) return false;
  destination[0] = '\0';
  if (!format) return true;
  std::string out;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += "%%";
      ++p;
      continue;
    }
    while (*p && std::strchr("-+0123456789 #", *p)) ++p;
    if (*p == '*') ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') ++p;
      else
        while (*p >= '0' && *p <= '9') ++p;
    }
    out.append(start, p);
    if (p[0] == 'l' && p[1] == 'l') {
      out += "I64";
      p += 2;
    }
    if (*p) out += *p++;
  }
  if (out.size() >= size) return false;
  std::memcpy(destination, out.c_str(), out.size() + 1);
  return true;
}

char* BackslashToSlash(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p == '\\') *p = '/';
  return text;
}

std::uint16_t FillShorts(std::uint16_t* array, std::uint16_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) array[i] = value;
  return value;
}

std::uint32_t FillWords(std::uint32_t* array, std::uint32_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) array[i] = value;
  return value;
}

int CompareWords(const std::uint32_t* a, const std::uint32_t* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

bool EqualWords(const std::uint32_t* a, const std::uint32_t* b, std::size_t count) {
  return CompareWords(a, b, count) == 0;
}

bool AllZeroWords(const std::uint32_t* a, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (a[i] != 0) return false;
  return true;
}

// The suite's processes are native: never a 32-bit process on a 64-bit system.
bool IsRunningOnWow64() { return false; }

bool IsWindows61OrLater() {
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return false;
  return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 1);
}
