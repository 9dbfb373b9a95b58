// Resources of modules: string tables as C++ tables registered per module and language, found
// with the block semantics of the system (block = id / 16 + 1, sixteen texts per block), and
// the current resource module that dialogs and LoadString use.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>

#include "win32/langid.h"
#include "win32/module.h"

inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id)); }
inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id)); }
#define MAKEINTRESOURCE MAKEINTRESOURCEW

inline const LPCWSTR RT_CURSOR = MAKEINTRESOURCEW(1);
inline const LPCWSTR RT_BITMAP = MAKEINTRESOURCEW(2);
inline const LPCWSTR RT_ICON = MAKEINTRESOURCEW(3);
inline const LPCWSTR RT_MENU = MAKEINTRESOURCEW(4);
inline const LPCWSTR RT_DIALOG = MAKEINTRESOURCEW(5);
inline const LPCWSTR RT_STRING = MAKEINTRESOURCEW(6);
inline const LPCWSTR RT_ACCELERATOR = MAKEINTRESOURCEW(9);
inline const LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(10);
inline const LPCWSTR RT_GROUP_CURSOR = MAKEINTRESOURCEW(12);
inline const LPCWSTR RT_GROUP_ICON = MAKEINTRESOURCEW(14);
inline const LPCWSTR RT_VERSION = MAKEINTRESOURCEW(16);


// Types and names are numbers (MAKEINTRESOURCE) or names compared without case ("#12" is 12).
// Finds a resource in exactly this language (0x0400 and 0x0800 are first resolved to the user's
// and the system's language). RT_STRING names are block numbers (MAKEINTRESOURCE(id / 16 + 1)).
// Null with ERROR_RESOURCE_TYPE_NOT_FOUND, _NAME_NOT_FOUND or _LANG_NOT_FOUND.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// FindResourceEx in the thread's resource language, then its primary language (sub-language
// neutral, then any sub-language), then neutral, then the first language that has it.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// A string block is sixteen entries, each a 16-bit length and that many UTF-16 units.
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// Copies text `id` (cut to cchBufferMax - 1, always terminated) and returns its length, 0 when
// missing; a null instance is the program. cchBufferMax 0 stores a read-only pointer to the text in *(LPCWSTR*)buffer.
// The language: the thread's resource language, then neutral, then the first that has it.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cchBufferMax);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int cchBufferMax);
#define LoadString LoadStringW
#define FindResourceEx FindResourceExW
#define FindResource FindResourceW

// The languages of the user's and the system's locale (defined by the locale family, which reads
// them from the registry); the interface languages below are this family's defaults.
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();

namespace win32 {

struct StringResource {
  UINT id;
  LANGID language;
  const char16_t* text;
};

// Adds texts to a module's string tables (a later entry with the same id and language
// replaces the earlier one). Typically called once per module from a static initialiser.
void RegisterStrings(HMODULE module, const StringResource* entries, std::size_t count);
inline void RegisterStrings(HMODULE module, std::initializer_list<StringResource> entries) {
  RegisterStrings(module, entries.begin(), entries.size());
}
// A compiled resource (dialog template, menu template, accelerator table, icon, bitmap…):
// `type` and `name` are MAKEINTRESOURCEW numbers or upper-case names; the bytes must outlive
// the program (the resource compiler's generated tables are static arrays).
struct ResourceEntry {
  LPCWSTR type;
  LPCWSTR name;
  LANGID language;
  const void* data;
  DWORD size;
};
// Adds resources to a module (a later entry with the same type, name and language replaces the
// earlier one). The generated source of a resource script calls this at start-up.
void RegisterResources(HMODULE module, const ResourceEntry* entries, std::size_t count);
// Removes all resources other than strings of a module (tests).
void ClearResources(HMODULE module);

// Removes all string tables of a module (tests).
void ClearStrings(HMODULE module);

// The user's and the system's default language (both 0x0409 until set; $VELDRA_LANGID sets both
// at start). The thread's resource language defaults to the user's.
void SetDefaultLanguages(LANGID user, LANGID system);
// Counts the SetDefaultLanguages calls: a reader that keeps what the default languages decided
// compares it (read inline: comparisons in a default locale ask on every call).
extern std::atomic<unsigned> g_defaultLanguagesSet;
inline unsigned DefaultLanguagesVersion() { return g_defaultLanguagesSet.load(std::memory_order_acquire); }
void SetThreadResourceLanguage(LANGID language);
LANGID ThreadResourceLanguage();

// The module whose resources dialogs and string loads use when given no module; the program's
// own until changed. Returns the previous one.
HINSTANCE SetResourceModule(HINSTANCE module);
HINSTANCE ResourceModule();

}  // namespace win32
