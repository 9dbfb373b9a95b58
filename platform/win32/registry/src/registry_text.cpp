#include "win32/registry_text.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace win32 {
namespace {

using ScopedKey = ScopedHKey;

// Splits the path at its first backslash and looks the head up, case-sensitively, among the long
// and short names. A bare HKLM gives an empty rest, which the importer takes as the root itself.
bool ParseRoot(std::string_view path, HKEY* root, std::string_view* rest) {
  static const struct { const char* name; HKEY key; } kRoots[] = {
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {"HKCU", HKEY_CURRENT_USER},
      {"HKEY_USERS", HKEY_USERS},                 {"HKU", HKEY_USERS},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKCR", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}};
  size_t slash = path.find('\\');
  std::string_view head = path.substr(0, slash);
  for (const auto& r : kRoots) {
    if (head == r.name) {
      *root = r.key;
      *rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      return true;
    }
  }
  return false;
}

// A quoted text at s[*pos] with \\ and \" escapes; *pos ends after the closing quote.
bool ParseQuoted(std::string_view s, size_t* pos, std::string* out) {
  if (*pos >= s.size() || s[*pos] != '"') return false;
  out->clear();
  for (size_t i = *pos + 1; i < s.size(); ++i) {
    // A backslash is an escape only before another backslash or a quote; elsewhere it is kept as
    // it stands. A text ending in \" has that quote escaped and so fails as unterminated.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      *out += s[++i];
    } else if (s[i] == '"') {
      *pos = i + 1;
      return true;
    } else {
      *out += s[i];
    }
  }
  return false;
}

// Writes each UTF-16 unit low byte first, so "a" with its terminator becomes 61 00 00 00.
void AppendWide(std::vector<BYTE>* d, const std::string& utf8, bool terminate) {
  std::u16string w = Utf8ToUtf16(utf8);
  if (terminate) w += u'\0';
  for (char16_t c : w) {
    d->push_back(static_cast<BYTE>(c & 0xFF));
    d->push_back(static_cast<BYTE>(c >> 8));
  }
}

bool ParseHex(std::string_view s, std::vector<BYTE>* out) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
    if (i == s.size()) break;
    // With both digits checked first, stoul cannot throw. A lone digit, as at the end of "61,6",
    // is an error.
    if (i + 1 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
      return false;
    out->push_back(static_cast<BYTE>(std::stoul(std::string(s.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return true;
}

bool ParseNumber(std::string_view s, int digits, std::uint64_t* v) {
  // The digit limit makes the number fit its target: 8 digits for 32 bits, 16 for 64. stoull
  // therefore cannot overflow.
  if (s.empty() || s.size() > static_cast<size_t>(digits)) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  *v = std::stoull(std::string(s), nullptr, 16);
  return true;
}

// The data part after '=': type and bytes; false for a malformed form.
bool ParseData(std::string_view s, DWORD* type, std::vector<BYTE>* d) {
  size_t pos = 0;
  std::string text;
  auto quotedOnly = [&](DWORD t) {
    // Anything left after the closing quote makes the whole form malformed.
    if (!ParseQuoted(s, &pos, &text) || pos != s.size()) return false;
    *type = t;
    AppendWide(d, text, true);
    return true;
  };
  if (!s.empty() && s[0] == '"') return quotedOnly(REG_SZ);
  if (s.rfind("expand:", 0) == 0) {
    pos = 7;
    return quotedOnly(REG_EXPAND_SZ);
  }
  std::uint64_t v = 0;
  if (s.rfind("dword:", 0) == 0) {
    if (!ParseNumber(s.substr(6), 8, &v)) return false;
    *type = REG_DWORD;
    for (int i = 0; i < 4; ++i) d->push_back(static_cast<BYTE>(v >> (8 * i)));
    return true;
  }
  if (s.rfind("qword:", 0) == 0) {
    if (!ParseNumber(s.substr(6), 16, &v)) return false;
    *type = REG_QWORD;
    for (int i = 0; i < 8; ++i) d->push_back(static_cast<BYTE>(v >> (8 * i)));
    return true;
  }
  if (s.rfind("multi:", 0) == 0) {
    pos = 6;
    *type = REG_MULTI_SZ;
    while (pos < s.size()) {
      if (!ParseQuoted(s, &pos, &text)) return false;
      // Each string brings its own zero unit, and the call after the loop adds the one that ends
      // the list: "a","b" gives 4 + 4 + 2 = 10 bytes.
      AppendWide(d, text, true);
      if (pos < s.size() && s[pos++] != ',') return false;
    }
    AppendWide(d, "", true);
    return true;
  }
  if (s.rfind("hex:", 0) == 0) {
    *type = REG_BINARY;
    return ParseHex(s.substr(4), d);
  }
  if (s.rfind("hex(", 0) == 0) {
    size_t close = s.find("):");
    if (close == std::string_view::npos) return false;
    // The type is written in hex between the parentheses. For hex(1):61,00 close is 5, the digits
    // are "1" and the bytes start at offset 7. Empty parentheses fail in ParseNumber.
    if (!ParseNumber(s.substr(4, close - 4), 8, &v)) return false;
    *type = static_cast<DWORD>(v);
    return ParseHex(s.substr(close + 2), d);
  }
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

LSTATUS ImportRegistryText(std::string_view text, std::string* error) {
  ScopedKey current;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return static_cast<LSTATUS>(ERROR_INVALID_DATA);
  };
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("unterminated key");
      std::string_view path = line.substr(1, line.size() - 2);
      bool remove = !path.empty() && path[0] == '-';
      if (remove) path.remove_prefix(1);
      HKEY root;
      std::string_view rest;
      if (!ParseRoot(path, &root, &rest)) return fail("unknown root key");
      // Dropping the previous key before the branch leaves no current key after a delete section,
      // so a value line under it fails instead of landing in the earlier key.
      current.reset();
      std::u16string sub = Utf8ToUtf16(rest);
      if (remove) {
        LSTATUS rc = SHDeleteKeyW(root, sub.c_str());
        // A key that is already absent counts as deleted, so a delete section can be imported
        // repeatedly.
        if (rc && rc != ERROR_FILE_NOT_FOUND) return fail("cannot delete key, error " + std::to_string(rc));
        continue;
      }
      HKEY k = nullptr;
      LSTATUS rc = sub.empty() ? RegOpenKeyExW(root, nullptr, 0, KEY_ALL_ACCESS, &k)
                               : RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &k, nullptr);
      if (rc) return fail("cannot create key, error " + std::to_string(rc));
      current.reset(k);
      continue;
    }
    if (!current) return fail("value outside a key");
    std::string name;
    size_t pos = 0;
    // With '@' the name stays empty, which addresses the key's default value.
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, &pos, &name)) {
      return fail("bad value name");
    }
    if (pos >= line.size() || line[pos] != '=') return fail("missing '='");
    std::string_view data = Trim(line.substr(pos + 1));
    std::u16string wname = Utf8ToUtf16(name);
    if (data == "-") {
      LSTATUS rc = RegDeleteValueW(current.get(), wname.c_str());
      if (rc && rc != ERROR_FILE_NOT_FOUND) return fail("cannot delete value");
      continue;
    }
    DWORD type = 0;
    std::vector<BYTE> bytes;
    if (!ParseData(data, &type, &bytes)) return fail("bad value data");
    LSTATUS rc = RegSetValueExW(current.get(), wname.c_str(), 0, type, bytes.data(),
                                static_cast<DWORD>(bytes.size()));
    if (rc) return fail("cannot set value, error " + std::to_string(rc));
  }
  return ERROR_SUCCESS;
}

}  // namespace win32
