// RegistryKey: the client library's registry wrapper. It holds one open key (or a predefined
// root), opens or creates key paths below a root, and reads and writes values addressed by a
// path relative to the held key ("Sub\Key\Value"). Failures give false; nothing throws or logs.
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/registry.h"

class RegistryKey {
 public:
  RegistryKey() { Reset(); }
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  void Reset();
  // Closes a held key, then holds `root` itself (path null) or the key root\path, created with
  // read and write access when `create` is set (new keys get the shared-access descriptor when
  // `sharedAccess` is set too), else opened for reading. True when a key is held.
  bool Open(HKEY root, const char* path, bool create, bool sharedAccess = false);
  // Closes the held key when it was opened from a path (never a predefined root).
  bool Close();
  HKEY Key() const { return key_; }
  const char* Path() const { return path_; }

  bool QueryValue(const char* valuePath, DWORD expectedType, void* buffer, DWORD* size);
  bool QueryValueSize(const char* valuePath, DWORD* size, DWORD* type = nullptr);
  bool QueryString(const char* valuePath, std::string& out);               // REG_SZ, <= 16384 chars
  bool QueryStringBuffer(const char* valuePath, char* buffer, DWORD size);  // always terminated
  bool QueryDWORD(const char* valuePath, std::uint32_t& out);
  // out is true when the REG_DWORD value exists and is non-zero, false otherwise.
  bool QueryBool(const char* valuePath, bool& out);

  // Writing creates the missing sub-keys of the value path.
  bool SetValue(const char* valuePath, DWORD type, const void* data, DWORD size);
  bool SetString(const char* valuePath, const std::string& text);
  // REG_MULTI_SZ of the non-empty texts in order; an empty collection writes one zero byte.
  template <class Collection>
  bool SetMultiString(const char* valuePath, const Collection& texts) {
    std::vector<char> data;
    for (const std::string& s : texts) {
      if (s.empty()) continue;
      data.insert(data.end(), s.begin(), s.end());
      data.push_back('\0');
    }
    data.push_back('\0');
    return SetValue(valuePath, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
  }

  bool DeleteValue(const char* name);
  // Deletes the sub-key at path; with `recursive`, everything below it first.
  bool DeleteKey(const char* path, bool recursive);

  static bool IsPredefined(HKEY key);

 private:
  HKEY key_;
  bool owned_;
  char path_[260];
};
