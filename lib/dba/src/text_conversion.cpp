/*
 * Converts text between character sets and formats, and holds small helpers for word arrays and
 * for fax and bitmap headers. Single texts go through CharTable or, between arbitrary code pages,
 * through UTF-16; journal records have their fixed text fields converted in place by one shared
 * routine. The fax functions first identify the header by its two leading bytes and then read the
 * format fields that belong to that kind. The functions keep no state between calls.
 */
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
// The text is changed in place, and null is handed back without a call.
char* AnsiStrLower(char* text) { return text ? CharLowerA(text) : text; }
char* AnsiStrUpper(char* text) { return text ? CharUpperA(text) : text; }

std::string ConvertCodePage(const std::string& text, unsigned source_page, unsigned target_page) {
  // The Windows calls take int lengths, so longer text is refused before the cast. An empty result
  // stands for failure as well as for empty input.
  if (text.empty() || text.size() > 0x7FFFFFFF) return {};
  const int n = static_cast<int>(text.size());
  // Each direction runs twice, first to measure and then to convert. Explicit lengths keep
  // embedded zero characters and leave no terminator in the count.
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
// Offsets and widths are in bytes. The last field ends at 1688 + 80, so a record must have at
// least 1768 bytes; JournalConvert gets no size to check this. No width may exceed the 256-byte
// buffer used there.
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
    // The source is copied out first because the converted text is written back over the same
    // field.
    char converted[256];
    // The field need not be terminated: take at most width - 1 characters.
    const std::size_t n = strnlen(text, f.width - 1);
    std::memcpy(converted, text, n);
    converted[n] = '\0';
    convert(converted, text, f.width);
  };
  for (const auto& f : kJournalTextFields) field(f);
  // The long field is converted only if the 16-bit value before it equals the mark; otherwise its
  // bytes stay untouched.
  if (tpx::wire::GetU16(record + kJournalLongFieldSwitch) == kJournalLongFieldMark) field(kJournalLongField);
}

}  // namespace

// Works in place, so a second call would convert text that is already ANSI.
void JournalRecordOemToAnsi(std::uint8_t* record) {
  JournalConvert(record, [](const char* s, char* d, std::size_t n) { CharTable::OemToAnsiN(s, d, n); });
}

void JournalRecordAnsiToOem(std::uint8_t* record) {
  JournalConvert(record, [](const char* s, char* d, std::size_t n) { CharTable::AnsiToOemN(s, d, n); });
}

const char* FormatI64Modifier() { return "I64"; }

// Rewrites the ll length modifier of printf formats as I64, so "%5lld" becomes "%5I64d".
bool FormatToI64(char* destination, std::size_t size, const char* format) {
  if (!destination || size == 0) return false;
  // Clearing the destination first leaves it empty when the result does not fit. It must not be
  // the format's own buffer, whose text would be lost here.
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
    // An escaped percent sign is consumed as a pair, so the letters in "%%lld" remain plain text.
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
    // Flags, width and precision are copied unchanged. A single l, as in "%ld", does not match
    // below and passes through as an ordinary character.
    out.append(start, p);
    if (p[0] == 'l' && p[1] == 'l') {
      out += "I64";
      p += 2;
    }
    if (!*p) {
      // A conversion cut off by the end of the text: the format is handed on as it stands.
      out = format;
      break;
    }
    out += *p++;
  }
  // The terminator needs a place too: "%lld" grows to five characters and takes a buffer of six.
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

// The first differing word decides, compared as unsigned, with index 0 the most significant. A
// count of 0 compares equal.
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
  // GetVersionExA requires the structure size to be set before the call. A failed query is
  // answered with false.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return false;
  // Version 6.0 fails, while 6.1 and 10.0 pass.
  return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 1);
}

namespace {

constexpr std::uint16_t kFaxFx = 0x5846;  // "FX"
constexpr std::uint16_t kFaxF4 = 0x3446;  // "F4"

// Eight bytes are demanded even though two decide the kind, so that callers can read up to
// header[7] once the kind is known. Anything shorter gives 0, which matches neither kind.
std::uint16_t FaxKind(const std::uint8_t* header, std::size_t size) {
  return header && size >= 8 ? tpx::wire::GetU16(header) : 0;
}

}  // namespace

// Returns 0 on success, and 65 with both sizes zero otherwise. The explicit size is used only if
// both parts are nonzero; if it is then refused, there is no fallback to the header's size code.
int FaxPageSize(const std::uint8_t* header, std::size_t header_size, std::uint16_t explicit_width,
                std::uint16_t explicit_height, std::uint32_t* width, std::uint32_t* height) {
  std::uint32_t w = 0, h = 0;
  bool ok = false;
  const bool given = explicit_width != 0 && explicit_height != 0;
  const std::uint16_t kind = FaxKind(header, header_size);
  if (kind == kFaxFx) {
    const std::uint16_t format = tpx::wire::GetU16(header + 4);
    if (given) {
      if (format >= 2 && format <= 5 && explicit_width >= 700 && explicit_width < 10001) {
        w = explicit_width;
        // Formats 2 and 4 double the given height: 1728 by 1100 becomes 1728 by 2200.
        h = (format == 2 || format == 4) ? 2u * explicit_height : explicit_height;
        ok = true;
      }
    } else {
      static constexpr std::uint32_t kSizes[3][2] = {{1696, 2288}, {1728, 2152}, {1184, 1618}};
      const std::uint8_t code = header[6];
      if (code >= 1 && code <= 3) {
        const bool landscape = header[7] != 0;
        // Portrait takes the table row as it stands and landscape swaps it: code 1 gives 1696 by
        // 2288, or 2288 by 1696.
        w = kSizes[code - 1][landscape ? 1 : 0];
        h = kSizes[code - 1][landscape ? 0 : 1];
        ok = true;
      }
    }
  } else if (kind == kFaxF4) {
    if (given) {
      if (explicit_width >= 700 && explicit_width <= 5500) {
        w = explicit_width;
        h = explicit_height;
        ok = true;
      }
    } else {
      static constexpr std::uint32_t kSizes[4][2] = {{1728, 2416}, {2074, 2912}, {2592, 3624}, {3456, 4832}};
      const std::uint8_t code = header[5];
      if (code >= 1 && code <= 4) {
        w = kSizes[code - 1][0];
        h = kSizes[code - 1][1];
        ok = true;
      }
    }
  }
  if (!ok) w = h = 0;
  if (width) *width = w;
  if (height) *height = h;
  return ok ? 0 : 65;
}

bool FaxIsDoubleLine(const std::uint8_t* header, std::size_t header_size) {
  if (FaxKind(header, header_size) != kFaxFx) return false;
  const std::uint16_t format = tpx::wire::GetU16(header + 4);
  return format == 2 || format == 4;
}

// False is also the answer for a header that is not of the FX kind, so it does not prove format 4
// or 5.
bool FaxIsNotFormat45(const std::uint8_t* header, std::size_t header_size) {
  if (FaxKind(header, header_size) != kFaxFx) return false;
  const std::uint16_t format = tpx::wire::GetU16(header + 4);
  return format != 4 && format != 5;
}

std::int64_t BitmapByteSize(std::int32_t width, std::int32_t height) {
  return width > 0 ? static_cast<std::int64_t>(width / 8) * height : -1;
}

std::uint32_t BitmapBitsOffset(const std::uint8_t* image, std::size_t image_size) {
  // A bitmap file header is 14 bytes long and holds the offset of the pixel data at byte 10.
  return image && image_size >= 14 ? tpx::wire::GetU32(image + 10) : 0;
}
