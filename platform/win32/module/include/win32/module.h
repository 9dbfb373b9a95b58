// Modules: the program's own module, shared objects loaded at run time, and in-process
// resource modules that exist only as registered tables (an applet's strings and version).
// GetProcAddress finds `extern "C"` functions of the program (link it with -rdynamic) or of a
// loaded shared object, and functions registered with win32::RegisterExport.
#pragma once

#include <string>

#include "win32/errors.h"
#include "win32/types.h"

using FARPROC = void (*)();
using HRSRC = HANDLE;
using HGLOBAL = HANDLE;

inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
inline constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;

// Null names the program itself. A name matches a module's file name without folder, with or
// without ".dll", in any case.
HMODULE GetModuleHandleW(LPCWSTR name);
HMODULE GetModuleHandleA(LPCSTR name);
// The program's path is its native path (it begins with "/"). A short buffer gets the text cut
// and terminated, the result is nSize and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD nSize);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD nSize);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// A registered resource module is found by name first; otherwise the file is loaded with
// dlopen (native path, or a name found on the library search path). Failure: null with
// ERROR_MOD_NOT_FOUND. Loads are counted; FreeLibrary unloads at zero.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);

#define GetModuleHandle GetModuleHandleW
#define GetModuleFileName GetModuleFileNameW
#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW

namespace win32 {

// Makes `fn` reachable through GetProcAddress of the program's module under `name`, for
// programs linked without -rdynamic; registered names win over the dynamic symbol table.
void RegisterExport(const char* name, FARPROC fn);
void UnregisterExport(const char* name);
// Adds `fn` to the export table of a module made by RegisterResourceModule (or of the program
// for null), so GetProcAddress(module, name) finds it; false for a module loaded from a file.
bool RegisterModuleExport(HMODULE module, const char* name, FARPROC fn);

// Declares an in-process resource module named `fileName` (e.g. "tpxcfg.dll") and returns its
// handle; the same name returns the same handle. Its resources are added with the functions of
// win32/resources.h and win32/version.h. LoadLibrary of that name returns it.
HMODULE RegisterResourceModule(const std::string& fileName);

// The program's own module handle (GetModuleHandle(nullptr)).
HMODULE MainModule();

// True when `module` is a module handle this process knows.
bool IsModuleHandle(HMODULE module);

}  // namespace win32
