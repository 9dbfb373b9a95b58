// FormatMessageA/W: message texts with inserts, from a caller's string or from the table of
// system error texts (English, each ending in CR LF as Windows has it).
//
// Inserts: %1 ... %99 (default format !s!, a string of the function's width), %n!spec! with
// a printf directive of crt_printf.h (a * in spec takes the following insert numbers);
// %0 ends the text without a line end; %n is CR LF, %r CR, %t a tab, %% a percent sign;
// any other %x gives x. Arguments are a va_list* (inserts must be read in order, so every
// number up to the highest used must appear in the text), or with
// FORMAT_MESSAGE_ARGUMENT_ARRAY an array of DWORD_PTR slots. With
// FORMAT_MESSAGE_IGNORE_INSERTS inserts are copied as they stand.
// FORMAT_MESSAGE_MAX_WIDTH_MASK turns the text's own line breaks into blanks; other widths
// are not applied.
// FROM_SYSTEM knows languages 0, 0x0400 (neutral), 0x0800 and 1033; another language fails
// with ERROR_RESOURCE_LANG_NOT_FOUND, an unknown code with ERROR_MR_MID_NOT_FOUND.
// HRESULTs of the Win32 facility (0x8007xxxx) find the text of code xxxx.
// FROM_HMODULE takes the text from the message table (RT_MESSAGETABLE 1) of the module in
// lpSource (null: the program's own) through the module family; with FROM_SYSTEM as well, a
// message the module lacks is looked up among the system's. Language 0 searches neutral, the
// thread's, the user's, the system's language, then US English.
#pragma once

#include <cstdarg>
#include <string>

#include "win32/langid.h"
#include "win32/types.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;


// Returns the number of characters stored (without the terminator), or 0 with the error;
// a text that comes out empty is reported as ERROR_NO_DATA (nothing is allocated).
// With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is really an LPSTR* / LPWSTR* that receives
// a LocalAlloc block (at least nSize characters) the caller frees with LocalFree; otherwise
// the text and its terminator must fit nSize characters (ERROR_INSUFFICIENT_BUFFER).
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments);
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);

namespace win32 {

// The system's English text for an error code (with its trailing CR LF), or null.
const char* SystemMessageText(DWORD code);

// FormatMessage's seam for the message tables of modules, which the module family above
// registers before main: the text of message `id` in `language` of `module`; false with the
// last error set (ERROR_MR_MID_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND, ...) when there is none.
using ModuleMessageFinder = bool (*)(LPCVOID module, DWORD id, DWORD language, std::u16string& text);
void SetModuleMessageFinder(ModuleMessageFinder finder);

}  // namespace win32
