// Version resources: per-module version records registered in C++, read back through
// GetFileVersionInfo and VerQueryValue ("\", "\VarFileInfo\Translation",
// "\StringFileInfo\<lang><codepage>\<name>").
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "win32/module.h"

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// The file names a module: a registered resource module's name, or the program's file (its
// path or name). Size 0 and ERROR_RESOURCE_TYPE_NOT_FOUND when it has no version record.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD len, LPVOID data);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD len, LPVOID data);
// *buffer points into `block`; *len counts bytes for "\" and the translation table and
// characters (with the terminator) for texts.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* len);
#define GetFileVersionInfoSize GetFileVersionInfoSizeW
#define GetFileVersionInfo GetFileVersionInfoW
#define VerQueryValue VerQueryValueW

namespace win32 {

struct VersionRecord {
  WORD fileVersion[4] = {0, 0, 0, 0};     // major, minor, build, revision
  WORD productVersion[4] = {0, 0, 0, 0};
  // One string table per (language, code page), e.g. {0x0409, 1200}.
  std::vector<std::pair<std::pair<WORD, WORD>, std::map<std::u16string, std::u16string>>> tables;
};

// Gives a module (MainModule() or a registered resource module) its version record.
void RegisterVersion(HMODULE module, const VersionRecord& record);

}  // namespace win32
