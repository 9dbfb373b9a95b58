// Version records are handed out as one self-contained block that VerQueryValue reads:
//   DWORD magic 'VVR1', DWORD total size, VS_FIXEDFILEINFO, DWORD translation count,
//   translations (DWORD each: language | code page << 16), then the texts, each as
//   WORD key length, WORD value length (units, terminators included), WORD narrow length
//   (bytes, terminator included), WORD 0, key, value, the value in the ANSI code page (padded to
//   an even length), where the key is "<lang><cp>\<name>" in lower-case hexadecimal.
#include "win32/version.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ansi_codec.h"
#include "module_table.h"
#include "win32/utf.h"

namespace {

constexpr DWORD kMagic = 0x31525656;  // "VVR1"
constexpr size_t kFixedOffset = 8;
// VS_FIXEDFILEINFO takes 52 bytes, so the translation count sits at offset 60 and the first
// translation at 64.
constexpr size_t kTranslationsOffset = kFixedOffset + sizeof(VS_FIXEDFILEINFO);

struct VersionStore {
  std::mutex lock;
  std::map<HMODULE, std::vector<BYTE>> blocks;
};

VersionStore& version_store() {
  static VersionStore* s = new VersionStore;
  return *s;
}

void Put(std::vector<BYTE>* b, const void* p, size_t n) {
  const auto* c = static_cast<const BYTE*>(p);
  b->insert(b->end(), c, c + n);
}

// The language comes first: 0x0409 with code page 1200 (0x04b0) gives "040904b0".
std::u16string Hex8(WORD lang, WORD cp) {
  static const char digits[] = "0123456789abcdef";
  DWORD v = (static_cast<DWORD>(lang) << 16) | cp;
  std::u16string s;
  for (int shift = 28; shift >= 0; shift -= 4) s += static_cast<char16_t>(digits[(v >> shift) & 0xF]);
  return s;
}

std::vector<BYTE> Build(const win32::VersionRecord& r) {
  std::vector<BYTE> b;
  DWORD header[2] = {kMagic, 0};
  Put(&b, header, sizeof header);
  VS_FIXEDFILEINFO f{};
  f.dwSignature = 0xFEEF04BD;
  f.dwStrucVersion = 0x00010000;
  f.dwFileVersionMS = MAKELONG(r.fileVersion[1], r.fileVersion[0]);
  f.dwFileVersionLS = MAKELONG(r.fileVersion[3], r.fileVersion[2]);
  f.dwProductVersionMS = MAKELONG(r.productVersion[1], r.productVersion[0]);
  f.dwProductVersionLS = MAKELONG(r.productVersion[3], r.productVersion[2]);
  f.dwFileFlagsMask = 0x3F;
  f.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  f.dwFileType = 1;         // VFT_APP
  Put(&b, &f, sizeof f);
  DWORD count = static_cast<DWORD>(r.tables.size());
  Put(&b, &count, 4);
  for (const auto& t : r.tables) {
    // The language goes into the low word here, the reverse of Hex8: 0x0409 and 0x04b0 give
    // 0x04B00409.
    DWORD tr = MAKELONG(t.first.first, t.first.second);
    Put(&b, &tr, 4);
  }
  for (const auto& t : r.tables) {
    for (const auto& [name, value] : t.second) {
      std::u16string key = Hex8(t.first.first, t.first.second) + u"\\" + name;
      std::string narrow = win32::mod::WideToAnsi(value);
      // For the key 040904b0\FileVersion with the value "1.02" the lengths are 21, 5 and 5. The
      // record takes 8 + 42 + 10 + 5 = 65 bytes, plus one of padding.
      WORD lens[4] = {static_cast<WORD>(key.size() + 1), static_cast<WORD>(value.size() + 1),
                      static_cast<WORD>(narrow.size() + 1), 0};
      Put(&b, lens, sizeof lens);
      Put(&b, key.c_str(), (key.size() + 1) * 2);
      Put(&b, value.c_str(), (value.size() + 1) * 2);
      Put(&b, narrow.c_str(), narrow.size() + 1);
      // The padding keeps the next record's UTF-16 text at an even offset. It is not counted in
      // the lengths, so Query has to add it again when stepping on.
      if (b.size() % 2) b.push_back(0);
    }
  }
  // The size is known only now, so it is written over the placeholder at offset 4.
  DWORD total = static_cast<DWORD>(b.size());
  std::memcpy(b.data() + 4, &total, 4);
  return b;
}

// Copies the block out under the lock, so callers can go on using it while RegisterVersion
// replaces the stored one.
bool Lookup(const std::string& fileName, std::vector<BYTE>* out) {
  HMODULE m = win32::mod::FindModuleByName(fileName);
  VersionStore& s = version_store();
  std::lock_guard g(s.lock);
  auto it = m ? s.blocks.find(m) : s.blocks.end();
  if (it == s.blocks.end()) {
    // The error tells a known module without a version record from a file name that matches no
    // module.
    SetLastError(m ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return false;
  }
  *out = it->second;
  return true;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

namespace win32 {
// The whole block is built at registration and replaces an earlier one for the module. Copies that
// callers already hold do not change.
void RegisterVersion(HMODULE module, const VersionRecord& record) {
  VersionStore& s = version_store();
  std::lock_guard g(s.lock);
  s.blocks[module ? module : MainModule()] = Build(record);
}
}  // namespace win32

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<BYTE> b;
  if (!fileName || !Lookup(win32::Utf16ToUtf8(fileName), &b)) return 0;
  return static_cast<DWORD>(b.size());
}

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  if (!fileName) return GetFileVersionInfoSizeW(nullptr, handle);
  return GetFileVersionInfoSizeW(win32::mod::AnsiToWide(fileName).c_str(), handle);
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD /*handle*/, DWORD len, LPVOID data) {
  std::vector<BYTE> b;
  if (!fileName || !data) return win32::Fail(ERROR_INVALID_PARAMETER);
  if (!Lookup(win32::Utf16ToUtf8(fileName), &b)) return FALSE;
  // The copy is all or nothing. A larger record may have been registered since the caller asked
  // for the size, so len is checked against the block found now.
  if (len < b.size()) return win32::Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(data, b.data(), b.size());
  return TRUE;
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD len, LPVOID data) {
  if (!fileName) return win32::Fail(ERROR_INVALID_PARAMETER);
  return GetFileVersionInfoW(win32::mod::AnsiToWide(fileName).c_str(), handle, len, data);
}

namespace {
// Works on the caller's block alone, without store or lock. Answers point into that block and last
// as long as it does. The length is in bytes for the fixed info, the translations and narrow text,
// but in UTF-16 units for wide text; text lengths include the terminator.
BOOL Query(LPCVOID block, std::u16string_view q, bool narrow, LPVOID* buffer, UINT* len) {
  if (!block || !buffer) return win32::Fail(ERROR_INVALID_PARAMETER);
  const auto* base = static_cast<const BYTE*>(block);
  DWORD magic, total, count;
  std::memcpy(&magic, base, 4);
  std::memcpy(&total, base + 4, 4);
  if (magic != kMagic || total < kTranslationsOffset + 4) return win32::Fail(ERROR_INVALID_DATA);
  std::memcpy(&count, base + kTranslationsOffset, 4);
  auto answer = [&](const void* p, UINT n) {
    *buffer = const_cast<void*>(p);
    if (len) *len = n;
    return TRUE;
  };
  if (q.empty() || q == u"\\") return answer(base + kFixedOffset, sizeof(VS_FIXEDFILEINFO));
  if (EqualNoCase(q, u"\\VarFileInfo\\Translation"))
    return answer(base + kTranslationsOffset + 4, count * 4);
  constexpr std::u16string_view prefix = u"\\StringFileInfo\\";
  if (q.size() > prefix.size() && EqualNoCase(q.substr(0, prefix.size()), prefix)) {
    std::u16string_view key = q.substr(prefix.size());
    // With one translation the first text record begins at 60 + 4 + 4 = 68.
    size_t pos = kTranslationsOffset + 4 + count * 4;
    while (pos + 8 <= total) {
      WORD lens[4];
      std::memcpy(lens, base + pos, 8);
      size_t keyAt = pos + 8, valueAt = keyAt + lens[0] * 2u, narrowAt = valueAt + lens[1] * 2u;
      size_t next = narrowAt + lens[2] + (lens[2] % 2);
      // Each length counts a terminator, so a zero marks a damaged record, and lens[0] - 1 below
      // would wrap. A record reaching past total also ends the search, which then reports the text
      // as not found.
      if (lens[0] == 0 || lens[1] == 0 || lens[2] == 0 || next > total) break;
      std::u16string k(lens[0] - 1u, u'\0');
      std::memcpy(k.data(), base + keyAt, k.size() * 2);
      // The key includes the language and code page digits, so a text registered under another
      // pair does not match.
      if (EqualNoCase(k, key)) return narrow ? answer(base + narrowAt, lens[2]) : answer(base + valueAt, lens[1]);
      pos = next;
    }
  }
  return win32::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
}
}  // namespace

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len) {
  if (!subBlock) return win32::Fail(ERROR_INVALID_PARAMETER);
  return Query(block, subBlock, false, buffer, len);
}

// Build stored an ANSI copy of each value, so the answer can point into the block and the caller
// has no separate buffer to free.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* len) {
  if (!subBlock) return win32::Fail(ERROR_INVALID_PARAMETER);
  return Query(block, win32::mod::AnsiToWide(subBlock), true, buffer, len);
}
