#include <gtest/gtest.h>

#include "keymap.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/presenter.h"
#include "win32/window.h"

namespace {

using win32::present::KeyFromKeysym;

// Keys of the US layout keep their virtual key (the window core makes the character); keys
// whose character the US layout puts elsewhere or nowhere come as the character.
TEST(PresentKeymap, KeysymsBecomeVirtualKeysOrCharacters) {
  struct Case {
    std::uint32_t base, produced;
    bool shift;
    int vk;
    char16_t packet, low = 0;
  } cases[] = {
      {'a', 'a', false, 'A', 0},           {'a', 'A', true, 'A', 0},
      {'1', '!', true, '1', 0},            {0x2c, 0x3c, true, VK_OEM_COMMA, 0},
      {0xffe1, 0xffe1, false, VK_SHIFT, 0}, {0xff0d, 0xff0d, false, VK_RETURN, 0},
      {0xffbe + 11, 0xffbe + 11, false, VK_F12, 0},
      {0xfc, 0xfc, false, 0, u'\u00fc'},   // ü of a German layout (or xdotool's spare key)
      {0xfc, 0xdc, true, 0, u'\u00dc'},
      {0x10020ac, 0x10020ac, false, 0, u'\u20ac'},  // € by its Unicode symbol
      // A German key "ß/?" gives '?' with Shift where the US key '-' would give '_'.
      {0xdf, 0x3f, true, 0, u'?'},
      // The German 'z' key carries 'y' on the US position: the symbol decides.
      {'y', 'Y', true, 'Y', 0},
      {0x2d, 0x5f, true, VK_OEM_MINUS, 0},
      {0x2d, 0x3f, true, 0, u'?'},        // a layout whose '-' key gives '?' with Shift
      {0xfe03, 0xfe03, false, 0, 0},      // a level shift alone: nothing
      {0x101f600, 0x101f600, false, 0, 0xd83d, 0xde00},  // past U+FFFF: a surrogate pair
  };
  for (const auto& c : cases) {
    const auto k = KeyFromKeysym(c.base, c.produced, c.shift);
    EXPECT_EQ(k.vk, c.vk) << std::hex << c.base << "/" << c.produced;
    EXPECT_EQ(k.packet, c.packet) << std::hex << c.base << "/" << c.produced;
    EXPECT_EQ(k.low, c.low) << std::hex << c.base << "/" << c.produced;
  }
}

// A key of no US virtual key reaches the focus window as WM_CHAR of its character, between the
// characters of ordinary keys, through TranslateMessage as every message loop calls it.
TEST(PresentKeymap, CharacterKeysTypeThroughTheWindowCore) {
  win32::ResetInputState();
  HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_VISIBLE | WS_POPUP, 0, 0, 200, 30, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SetForegroundWindow(edit);
  SetFocus(edit);
  win32::InjectKey('A', true);
  win32::InjectKey('A', false);
  EXPECT_TRUE(win32::InjectUnicodeKey(u'\u00df', true));
  win32::InjectUnicodeKey(u'\u00df', false);
  EXPECT_FALSE(win32::InjectUnicodeKey(0, true));
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  char16_t text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"a\u00df");
  DestroyWindow(edit);
}

}  // namespace
