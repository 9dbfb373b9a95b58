/*
 * Keeps one locked, process-wide table that maps made-up 32-bit handles to registered resource
 * modules and dlopen'ed objects, and answers the module calls from it. The program itself has a
 * fixed handle and no entry in the table, so functions test for it separately. Loading looks in
 * the table first and calls dlopen only for an unknown name; freeing takes the entry out before
 * the object is unloaded. The lock is not recursive, so code that may call back into these
 * functions, such as an object's initialisers, runs outside it.
 */
#include "win32/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ansi_codec.h"
#include "module_table.h"
#include "win32/resources.h"
#include "win32/utf.h"

namespace win32::mod {
namespace {

// Handles are plain numbers, not load addresses. Others start at kFirstOther and go up by 0x10000,
// so the third module gets 0x70020000.
constexpr DWORD kMainModule = 0x00400000u;
constexpr DWORD kFirstOther = 0x70000000u;

struct Entry {
  std::string path;   // native path, or the registered name of a resource module
  void* dl = nullptr;  // dlopen handle of a loaded shared object
  // Counts LoadLibrary calls, not registrations: a resource module starts at 0, a loaded object at
  // 1.
  int loads = 0;
  bool resourceOnly = false;
  std::map<std::string, FARPROC> exports;  // of a registered module
};

struct Table {
  std::mutex lock;
  std::map<DWORD, Entry> modules;
  // The program's own registered functions; those of a resource module are in its Entry.
  std::map<std::string, FARPROC> exports;
  DWORD next = kFirstOther;
};

Table& table() {
  static Table* t = new Table;  // used from static initialisers and destructors
  return *t;
}

// Drops the upper half of a 64-bit pointer, so a caller that must reject foreign pointers also has
// to compare the full value.
DWORD Value(HMODULE m) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(m)); }
HMODULE FromValue(DWORD v) { return reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(v)); }

std::string ExePath() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink adds no terminator, so the text is built from the returned length.
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string("program");
}

// A shared object built with its own resources (veldra_resources SHARED_OBJECT) exports the
// function that registers them under a module handle. Looked up in the object itself: dlsym on
// its handle also searches the libraries it depends on, whose entry is not its own.
void RegisterObjectResources(void* dl, HMODULE module) {
  void* entry = dlsym(dl, "veldra_module_resources");
  link_map* map = nullptr;
  Dl_info where{};
  if (!entry || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map || !dladdr(entry, &where)) return;
  // dli_fbase is the base of the object that holds the function found, l_addr that of the object
  // just loaded; if they differ, the function belongs to a dependency and is not called.
  if (reinterpret_cast<ElfW(Addr)>(where.dli_fbase) != map->l_addr) return;
  reinterpret_cast<void (*)(HMODULE)>(entry)(module);
}

}  // namespace

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares file names without folder and case; ".dll" may be left off either side.
bool SameModuleName(const std::string& a, const std::string& b) {
  auto strip = [](std::string s) {
    s = Lower(BaseName(s));
    // Needs more than four characters, so a file named just ".dll" keeps its name.
    // "C:\sys\TPXCFG.DLL" and "tpxcfg" both become "tpxcfg" and match.
    if (s.size() > 4 && s.compare(s.size() - 4, 4, ".dll") == 0) s.resize(s.size() - 4);
    return s;
  };
  return strip(a) == strip(b);
}

HMODULE FindModuleByName(const std::string& name) {
  Table& t = table();
  if (SameModuleName(name, ExePath())) return FromValue(kMainModule);
  std::lock_guard g(t.lock);
  for (const auto& [v, e] : t.modules)
    if (SameModuleName(name, e.path)) return FromValue(v);
  return nullptr;
}

std::string ModulePath(HMODULE m) {
  if (!m || Value(m) == kMainModule) return ExePath();
  Table& t = table();
  std::lock_guard g(t.lock);
  auto it = t.modules.find(Value(m));
  return it == t.modules.end() ? std::string() : it->second.path;
}

}  // namespace win32::mod

using namespace win32::mod;

namespace win32 {

HMODULE MainModule() { return FromValue(kMainModule); }

bool IsModuleHandle(HMODULE m) {
  if (Value(m) == kMainModule && reinterpret_cast<ULONG_PTR>(m) == kMainModule) return true;
  Table& t = table();
  std::lock_guard g(t.lock);
  return reinterpret_cast<ULONG_PTR>(m) <= 0xFFFFFFFFu && t.modules.count(Value(m)) > 0;
}

void RegisterExport(const char* name, FARPROC fn) {
  Table& t = table();
  std::lock_guard g(t.lock);
  t.exports[name] = fn;
}

void UnregisterExport(const char* name) {
  Table& t = table();
  std::lock_guard g(t.lock);
  t.exports.erase(name);
}

bool RegisterModuleExport(HMODULE module, const char* name, FARPROC fn) {
  if (!name || !fn) return false;
  Table& t = table();
  std::lock_guard g(t.lock);
  if (!module || Value(module) == kMainModule) {
    t.exports[name] = fn;
    return true;
  }
  auto it = t.modules.find(Value(module));
  // Functions of a loaded object come from its own symbol table through dlsym, so only registered
  // modules accept additions.
  if (it == t.modules.end() || !it->second.resourceOnly) return false;
  it->second.exports[name] = fn;
  return true;
}

HMODULE RegisterResourceModule(const std::string& fileName) {
  Table& t = table();
  std::lock_guard g(t.lock);
  for (const auto& [v, e] : t.modules)
    if (e.resourceOnly && SameModuleName(fileName, e.path)) return FromValue(v);
  DWORD v = t.next;
  t.next += 0x10000;
  t.modules[v] = Entry{fileName, nullptr, 0, true, {}};
  return FromValue(v);
}

}  // namespace win32

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return FromValue(kMainModule);
  HMODULE m = FindModuleByName(win32::Utf16ToUtf8(name));
  if (!m) SetLastError(ERROR_MOD_NOT_FOUND);
  return m;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return FromValue(kMainModule);
  return GetModuleHandleW(AnsiToWide(name).c_str());
}

namespace {
template <class Char>
DWORD CopyOut(const std::basic_string<Char>& s, Char* buffer, DWORD nSize) {
  if (!buffer || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The terminator needs a place too, so a text of exactly nSize characters is already cut: "abcd"
  // with nSize 4 stores "abc" and returns 4. A complete copy returns less than nSize.
  if (s.size() >= nSize) {
    std::copy(s.begin(), s.begin() + (nSize - 1), buffer);
    buffer[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::copy(s.begin(), s.end(), buffer);
  buffer[s.size()] = 0;
  return static_cast<DWORD>(s.size());
}
}  // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD nSize) {
  if (module && !win32::IsModuleHandle(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyOut(win32::Utf8ToUtf16(ModulePath(module)), buffer, nSize);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD nSize) {
  if (module && !win32::IsModuleHandle(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyOut(WideToAnsi(win32::Utf8ToUtf16(ModulePath(module))), buffer, nSize);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // A name whose value fits in 16 bits is an ordinal, not a pointer, and must not be read as text.
  if (!name || (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0) {  // no ordinals here
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  Table& t = table();
  void* handle = nullptr;
  {
    std::lock_guard g(t.lock);
    if (!module || Value(module) == kMainModule) {
      auto it = t.exports.find(name);
      if (it != t.exports.end()) return it->second;
    } else {
      auto it = t.modules.find(Value(module));
      if (it == t.modules.end()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
      if (it->second.resourceOnly) {
        auto e = it->second.exports.find(name);
        if (e != it->second.exports.end()) return e->second;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
      }
      handle = it->second.dl;
    }
  }
  void* self = nullptr;
  // No handle by now means the program, with no registered export of that name. dlopen(nullptr)
  // searches its global symbols; closing that handle only drops a reference, so the address found
  // stays valid.
  if (!handle) handle = self = dlopen(nullptr, RTLD_LAZY);
  void* sym = handle ? dlsym(handle, name) : nullptr;
  if (self) dlclose(self);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE /*reserved*/, DWORD /*flags*/) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string file = win32::Utf16ToUtf8(name);
  Table& t = table();
  {
    std::lock_guard g(t.lock);
    for (auto& [v, e] : t.modules) {
      // Registered modules match loosely, without folder, case or ".dll"; loaded files match only
      // the exact text they were first loaded with. Another spelling of the same file goes on to
      // dlopen and is recognised there.
      if ((e.resourceOnly && SameModuleName(file, e.path)) || (!e.resourceOnly && e.path == file)) {
        ++e.loads;
        return FromValue(v);
      }
    }
  }
  std::string native = file;
  std::replace(native.begin(), native.end(), '\\', '/');
  // Runs without the lock, because dlopen runs the object's static initialisers, and these may
  // register exports or modules and would block on it.
  void* dl = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE made = nullptr;
  {
    std::lock_guard g(t.lock);
    for (auto& [v, e] : t.modules) {
      // dlopen returns the same handle for an object already loaded and adds a reference. The
      // dlclose gives that one back, so each entry holds a single dlopen reference however high
      // its own count is.
      if (e.dl == dl) {  // the same object under another name
        ++e.loads;
        dlclose(dl);
        return FromValue(v);
      }
    }
    const DWORD v = t.next;
    t.next += 0x10000;
    t.modules[v] = Entry{file, dl, 1, false, {}};
    made = FromValue(v);
  }
  RegisterObjectResources(dl, made);  // outside the lock: registering may ask for modules
  return made;
}

HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryExW(AnsiToWide(name).c_str(), reserved, flags);
}

HMODULE LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }
HMODULE LoadLibraryA(LPCSTR name) { return LoadLibraryExA(name, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
  if (Value(module) == kMainModule) return TRUE;
  Table& t = table();
  void* dl = nullptr;
  {
    std::lock_guard g(t.lock);
    auto it = t.modules.find(Value(module));
    // The full pointer is compared as well, since 0x170000000 would otherwise pass for handle
    // 0x70000000. Null ends here too, because no entry has the value 0.
    if (it == t.modules.end() || reinterpret_cast<ULONG_PTR>(module) > 0xFFFFFFFFu) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    if (it->second.resourceOnly) {
      if (it->second.loads > 0) --it->second.loads;  // registered tables stay
      return TRUE;
    }
    if (--it->second.loads > 0) return TRUE;
    dl = it->second.dl;
    // Once the entry is gone, lookups no longer find the module while its tables are cleared and
    // it is unloaded below, outside the lock.
    t.modules.erase(it);
  }
  // The registered tables may point to data inside the object, so they are cleared before dlclose
  // can unmap it.
  win32::ClearResources(module);
  win32::ClearStrings(module);
  dlclose(dl);
  return TRUE;
}
