// Reads arbitrary bytes as an initialisation file (ANSI, UTF-8 or UTF-16 by its byte-order mark)
// through the wide and the narrow profile functions: section names, sections, key lists, values
// and numbers, into buffers of exactly the size given (small ones too, where texts are cut).
// Then a key is written and must read back, and is removed again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/scoped_root.h"
#include "win32/file.h"
#include "win32/inifile.h"
#include "win32/scoped_generic.h"

namespace {

constexpr const WCHAR* kFile = u"C:\\fuzz.ini";
constexpr const char* kFileA = "C:\\fuzz.ini";
constexpr std::size_t kMaxNames = 8;

// The texts of a NUL-separated list (as the section-name and key-list calls return it).
std::vector<std::u16string> Split(const std::vector<WCHAR>& buffer, DWORD length) {
  std::vector<std::u16string> out;
  for (DWORD i = 0; i < length && out.size() < kMaxNames;) {
    std::u16string s(buffer.data() + i);
    if (s.empty()) break;
    i += static_cast<DWORD>(s.size()) + 1;
    out.push_back(std::move(s));
  }
  return out;
}

void ReadWide() {
  std::vector<WCHAR> names(4096);
  const DWORD length = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), kFile);
  if (length >= names.size()) __builtin_trap();
  for (DWORD small : {1u, 2u, 5u}) {
    std::vector<WCHAR> cut(small);
    if (GetPrivateProfileSectionNamesW(cut.data(), small, kFile) >= small) __builtin_trap();
  }
  for (const auto& section : Split(names, length)) {
    std::vector<WCHAR> lines(4096), keys(4096), value(64), tiny(3);
    GetPrivateProfileSectionW(section.c_str(), lines.data(), static_cast<DWORD>(lines.size()), kFile);
    GetPrivateProfileSectionW(section.c_str(), tiny.data(), static_cast<DWORD>(tiny.size()), kFile);
    const DWORD keyLength = GetPrivateProfileStringW(section.c_str(), nullptr, u"", keys.data(),
                                                     static_cast<DWORD>(keys.size()), kFile);
    for (const auto& key : Split(keys, keyLength)) {
      if (GetPrivateProfileStringW(section.c_str(), key.c_str(), u"default", value.data(),
                                   static_cast<DWORD>(value.size()), kFile) >= value.size())
        __builtin_trap();
      GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", tiny.data(), static_cast<DWORD>(tiny.size()), kFile);
      GetPrivateProfileIntW(section.c_str(), key.c_str(), -7, kFile);
    }
  }
}

void ReadNarrow() {
  std::vector<char> names(4096), lines(4096), value(64);
  const DWORD length = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), kFileA);
  if (length >= names.size()) __builtin_trap();
  std::size_t seen = 0;
  for (DWORD i = 0; i < length && seen < kMaxNames; ++seen) {
    const std::string section(names.data() + i);
    if (section.empty()) break;
    i += static_cast<DWORD>(section.size()) + 1;
    GetPrivateProfileSectionA(section.c_str(), lines.data(), static_cast<DWORD>(lines.size()), kFileA);
    GetPrivateProfileStringA(section.c_str(), "key", "", value.data(), static_cast<DWORD>(value.size()), kFileA);
    GetPrivateProfileIntA(section.c_str(), "key", 3, kFileA);
  }
}

void WriteAndReadBack() {
  if (!WritePrivateProfileStringW(u"Fuzz", u"Written", u"v=1", kFile)) return;  // e.g. a read-only file
  WCHAR value[16];
  GetPrivateProfileStringW(u"Fuzz", u"Written", u"", value, 16, kFile);
  if (std::u16string(value) != u"v=1") __builtin_trap();
  // Removes the first "Written" of the section; another one the file had may come forward.
  WritePrivateProfileStringW(u"Fuzz", u"Written", nullptr, kFile);
  GetPrivateProfileStringW(u"Fuzz", u"Written", u"gone", value, 16, kFile);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static testing_support::ScopedRoot root;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  win32::ScopedHandle file(CreateFileW(kFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file.is_valid()) __builtin_trap();
  DWORD written = 0;
  const bool ok = size == 0 || (WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr) && written == size);
  file.reset();
  if (!ok) __builtin_trap();
  ReadWide();
  ReadNarrow();
  WriteAndReadBack();
  return 0;
}
