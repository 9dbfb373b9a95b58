// Language identifiers: a primary language in the low ten bits, a sublanguage above them.
#pragma once

#include "win32/types.h"

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD LANG_GERMAN = 0x07;
inline constexpr WORD LANG_FRENCH = 0x0c;
inline constexpr WORD LANG_ITALIAN = 0x10;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
inline constexpr WORD SUBLANG_ENGLISH_US = 0x01;
inline constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
inline constexpr WORD PRIMARYLANGID(LANGID l) { return l & 0x3FF; }
inline constexpr WORD SUBLANGID(LANGID l) { return l >> 10; }
// 0x0400 stands for the user's default language, 0x0800 for the system's.
inline constexpr LANGID LANG_USER_DEFAULT = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
inline constexpr LANGID LANG_SYSTEM_DEFAULT = MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT);
