// X key symbols as the window core's keys: a virtual key where the US layout has the key and
// gives the same character, else the character itself (a VK_PACKET key).
#pragma once

#include <cstdint>

namespace win32::present {

struct KeyInput {
  int vk = 0;            // the virtual key; 0 when the key is sent as its character
  char16_t packet = 0;   // the character of a key without a virtual key
  char16_t low = 0;      // with packet a high surrogate: the low one of a character past U+FFFF
};

// The character of a key symbol (0 for none): Latin-1 symbols and those of the Unicode range.
char32_t KeysymChar(std::uint32_t keysym);
// base: the key's symbol without modifiers (it names the virtual key); produced: the symbol the
// key gives with the modifiers held; shift: Shift is held. Neither: the key is ignored.
KeyInput KeyFromKeysym(std::uint32_t base, std::uint32_t produced, bool shift);

}  // namespace win32::present
