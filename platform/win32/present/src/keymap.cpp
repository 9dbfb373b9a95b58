// X key symbols to the window core's virtual keys.
#include "keymap.h"

#include "win32/input.h"

namespace win32::present {
namespace {

struct KeymapNamed {
  std::uint32_t keysym;
  int vk;
};

// Keys that give no character, or whose character the US layout gives under the same key.
constexpr KeymapNamed kKeymapNamed[] = {
    {0xff08, VK_BACK},      {0xff09, VK_TAB},        {0xfe20, VK_TAB},       {0xff0d, VK_RETURN},
    {0xff8d, VK_RETURN},    {0xff13, VK_PAUSE},      {0xff1b, VK_ESCAPE},    {0xff50, VK_HOME},
    {0xff51, VK_LEFT},      {0xff52, VK_UP},         {0xff53, VK_RIGHT},     {0xff54, VK_DOWN},
    {0xff55, VK_PRIOR},     {0xff56, VK_NEXT},       {0xff57, VK_END},       {0xff63, VK_INSERT},
    {0xffff, VK_DELETE},    {0xff67, VK_APPS},       {0xffe1, VK_SHIFT},     {0xffe2, VK_SHIFT},
    {0xffe3, VK_CONTROL},   {0xffe4, VK_CONTROL},    {0xffe9, VK_MENU},      {0xffea, VK_MENU},
    {0xffe5, VK_CAPITAL},   {0xffaa, VK_MULTIPLY},   {0xffab, VK_ADD},       {0xffad, VK_SUBTRACT},
    {0xffae, VK_DECIMAL},   {0xffaf, VK_DIVIDE},     {0x20, VK_SPACE},       {0x3b, VK_OEM_1},
    {0x3d, VK_OEM_PLUS},    {0x2c, VK_OEM_COMMA},    {0x2d, VK_OEM_MINUS},   {0x2e, VK_OEM_PERIOD},
    {0x2f, VK_OEM_2},       {0x60, VK_OEM_3},        {0x5b, VK_OEM_4},       {0x5c, VK_OEM_5},
    {0x5d, VK_OEM_6},       {0x27, VK_OEM_7},
};

// The US layout's shifted characters of the keys whose plain symbol names them.
struct KeymapShifted {
  int vk;
  char32_t shifted;
};
constexpr KeymapShifted kKeymapShifted[] = {
    {'0', U')'},         {'1', U'!'},           {'2', U'@'},          {'3', U'#'},
    {'4', U'$'},         {'5', U'%'},           {'6', U'^'},          {'7', U'&'},
    {'8', U'*'},         {'9', U'('},           {VK_OEM_1, U':'},     {VK_OEM_PLUS, U'+'},
    {VK_OEM_COMMA, U'<'}, {VK_OEM_MINUS, U'_'}, {VK_OEM_PERIOD, U'>'}, {VK_OEM_2, U'?'},
    {VK_OEM_3, U'~'},    {VK_OEM_4, U'{'},      {VK_OEM_5, U'|'},     {VK_OEM_6, U'}'},
    {VK_OEM_7, U'"'},    {VK_SPACE, U' '},
};

int KeymapVkOf(std::uint32_t keysym) {
  if (keysym >= 'a' && keysym <= 'z') return static_cast<int>(keysym - 'a' + 'A');
  if (keysym >= 'A' && keysym <= 'Z') return static_cast<int>(keysym);
  if (keysym >= '0' && keysym <= '9') return static_cast<int>(keysym);
  if (keysym >= 0xffbe && keysym <= 0xffc9) return VK_F1 + static_cast<int>(keysym - 0xffbe);  // F1..F12
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return VK_NUMPAD0 + static_cast<int>(keysym - 0xffb0);
  for (const auto& k : kKeymapNamed)
    if (k.keysym == keysym) return k.vk;
  return 0;
}

// The character the US layout gives for vk with or without Shift (0: none, or not a printing key).
char32_t KeymapUsChar(int vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char32_t>(shift ? vk : vk + 32);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<char32_t>('0' + vk - VK_NUMPAD0);
  if (shift)
    for (const auto& k : kKeymapShifted)
      if (k.vk == vk) return k.shifted;
  if (vk >= '0' && vk <= '9') return static_cast<char32_t>(vk);
  for (const auto& k : kKeymapNamed)
    if (k.vk == vk && k.keysym < 0x100) return k.keysym;
  return 0;
}

}  // namespace

char32_t KeysymChar(std::uint32_t keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return keysym;
  if (keysym >= 0x1000100 && keysym <= 0x110ffff) return keysym - 0x1000000;
  return 0;
}

KeyInput KeyFromKeysym(std::uint32_t base, std::uint32_t produced, bool shift) {
  const int vk = KeymapVkOf(base);
  const char32_t ch = KeysymChar(produced);
  // Letters keep their key whatever case Shift or Caps Lock gives: the window core makes the case.
  if (vk >= 'A' && vk <= 'Z' && (ch == static_cast<char32_t>(vk) || ch == static_cast<char32_t>(vk + 32)))
    return {vk, 0};
  if (vk && (!ch || ch < 0x20 || KeymapUsChar(vk, shift) == ch)) return {vk, 0};
  if (ch >= 0x20 && ch <= 0xffff && (ch < 0xd800 || ch > 0xdfff)) return {0, static_cast<char16_t>(ch)};
  if (ch > 0xffff && ch <= 0x10ffff) {
    const char32_t v = ch - 0x10000;
    return {0, static_cast<char16_t>(0xd800 + (v >> 10)), static_cast<char16_t>(0xdc00 + (v & 0x3ff))};
  }
  if (ch == 0 && produced != base) return KeyFromKeysym(produced, produced, shift);  // e.g. keypad without Num Lock
  return {};
}

}  // namespace win32::present
