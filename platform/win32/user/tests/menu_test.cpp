// Menus built in code and from templates, item states, owner-drawn items, the menu bar's place in
// the non-client area and its painting, popup tracking through the answerer, and accelerator
// tables.
#include "win32/menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

// The flags decide whether item is a command id or a position. GetMenuStringW returns the length
// without the terminator, so a lookup that finds nothing gives an empty string, and the buffer has
// room for 127 characters of text.
std::u16string ItemString(HMENU m, UINT item, UINT flags) {
  WCHAR buf[128];
  const int n = GetMenuStringW(m, item, buf, 128, flags);
  return std::u16string(buf, static_cast<std::size_t>(n));
}

// A File menu: New, Open, separator, Recent > (One, Two), Exit.
HMENU MakeFileMenu(HMENU* recentOut = nullptr) {
  HMENU file = CreatePopupMenu();
  HMENU recent = CreatePopupMenu();
  AppendMenuW(recent, MF_STRING, 201, u"One");
  AppendMenuW(recent, MF_STRING, 202, u"Two");
  AppendMenuW(file, MF_STRING, 101, u"&New\tCtrl+N");
  // Open starts out greyed. The state, default-item and tracking tests all rely on that.
  AppendMenuW(file, MF_STRING | MF_GRAYED, 102, u"&Open");
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  // With MF_POPUP the id argument carries the submenu's handle. From here the File menu owns the
  // submenu, so destroying the File menu destroys both.
  AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"&Recent");
  AppendMenuW(file, MF_STRING, 104, u"E&xit");
  // The caller gets a borrowed handle, to compare against or edit, and must not destroy it while
  // it is attached.
  if (recentOut) *recentOut = recent;
  return file;
}

TEST(Menu, ItemsByPositionAndByCommandIncludingSubmenus) {
  HMENU recent = nullptr;
  HMENU file = MakeFileMenu(&recent);
  EXPECT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(GetMenuItemID(file, 0), 101u);
  EXPECT_EQ(GetMenuItemID(file, 2), 0u);                       // separator
  // A popup item has no command id, so it gives the same -1 as position 9 on the next line, which
  // is past the end of the five items.
  EXPECT_EQ(GetMenuItemID(file, 3), static_cast<UINT>(-1));    // popup
  EXPECT_EQ(GetMenuItemID(file, 9), static_cast<UINT>(-1));
  EXPECT_EQ(GetSubMenu(file, 3), recent);
  EXPECT_EQ(ItemString(file, 101, MF_BYCOMMAND), u"&New\tCtrl+N");
  EXPECT_EQ(ItemString(file, 202, MF_BYCOMMAND), u"Two");      // found in the submenu
  EXPECT_EQ(ItemString(file, 3, MF_BYPOSITION), u"&Recent");
  // A null buffer asks for the length alone: "&New" is 4, the tab 1 and "Ctrl+N" 6, which makes
  // 11.
  EXPECT_EQ(GetMenuStringW(file, 101, nullptr, 0, MF_BYCOMMAND), 11);
  // The label drops the ampersand and everything from the tab on.
  EXPECT_EQ(win32::MenuItemLabel(file, 0), u"New");
  // For a popup the high byte is the number of items in the submenu and the low byte holds the
  // flags, so two items give 0x0210.
  EXPECT_EQ(GetMenuState(file, 3, MF_BYPOSITION), (2u << 8) | MF_POPUP);
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(file, 999, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);

  // Insert before a command that lives in the submenu: the item goes into the submenu.
  ASSERT_TRUE(InsertMenuW(file, 202, MF_BYCOMMAND | MF_STRING, 203, u"One and a half"));
  // The new item lands before 202, so the submenu now reads 201, 203, 202 and position 1 is 203.
  EXPECT_EQ(GetMenuItemCount(recent), 3);
  EXPECT_EQ(GetMenuItemID(recent, 1), 203u);
  EXPECT_FALSE(InsertMenuW(file, 999, MF_BYCOMMAND | MF_STRING, 204, u"Nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
  EXPECT_FALSE(AppendMenuW(file, MF_POPUP, 0x9999, u"Not a menu"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  // A menu cannot become its own submenu, directly or further down.
  EXPECT_FALSE(AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"Self"));
  // The File menu already holds this submenu, so accepting it here would close a ring: file to
  // recent and back to file.
  EXPECT_FALSE(AppendMenuW(recent, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"Loop"));
  // SetMenuItemInfoW is a second way to attach a submenu, so it has to refuse the same loop.
  MENUITEMINFOW loop{};
  loop.cbSize = sizeof loop;
  loop.fMask = MIIM_SUBMENU;
  loop.hSubMenu = file;
  EXPECT_FALSE(SetMenuItemInfoW(recent, 0, TRUE, &loop));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Still 201, 203 and 202: the refused append and the refused change left the submenu as it was.
  EXPECT_EQ(GetMenuItemCount(recent), 3);
  // ModifyMenuW replaces the id as well as the text and state, so from here the item answers to
  // 105 and no longer to 104.
  ASSERT_TRUE(ModifyMenuW(file, 104, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 105, u"&Quit"));
  EXPECT_EQ(GetMenuState(file, 105, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(ItemString(file, 4, MF_BYPOSITION), u"&Quit");

  // RemoveMenu keeps the submenu, DeleteMenu destroys it.
  ASSERT_TRUE(RemoveMenu(file, 3, MF_BYPOSITION));
  // Once removed, the submenu belongs to no menu and stays alive until it is attached again below.
  EXPECT_TRUE(IsMenu(recent));
  ASSERT_TRUE(AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"&Recent"));
  // Four items were left after the removal and the append made five, so the last position, 4, is
  // the submenu put back a moment ago.
  ASSERT_TRUE(DeleteMenu(file, GetMenuItemCount(file) - 1, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(recent));
  EXPECT_FALSE(DeleteMenu(file, 999, MF_BYCOMMAND));
  ASSERT_TRUE(DestroyMenu(file));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_FALSE(DestroyMenu(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  EXPECT_EQ(GetMenuItemCount(file), -1);
}

// The cases share one menu and run in order, so each one's expected previous state is what the
// case before it left behind. Moving or dropping a case changes the values expected of those after
// it.
TEST(Menu, StateChangesReturnThePreviousState) {
  HMENU file = MakeFileMenu();
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the menu comes in as
    // the argument.
    DWORD (*act)(HMENU);
    DWORD before;
    UINT stateAfter;  // of command 102
  };
  // Position 1 and command 102 are the same item. Calls that name neither form go by command,
  // since MF_BYCOMMAND is zero. The item goes from greyed to greyed and checked, then checked,
  // disabled and checked, greyed and checked, and at last greyed alone.
  const Case cases[] = {
      {"check", [](HMENU m) { return CheckMenuItem(m, 102, MF_BYCOMMAND | MF_CHECKED); }, MF_UNCHECKED,
       MF_GRAYED | MF_CHECKED},
      {"check again", [](HMENU m) { return CheckMenuItem(m, 1, MF_BYPOSITION | MF_CHECKED); }, MF_CHECKED,
       MF_GRAYED | MF_CHECKED},
      {"enable", [](HMENU m) { return static_cast<DWORD>(EnableMenuItem(m, 102, MF_ENABLED)); }, MF_GRAYED,
       MF_CHECKED},
      {"disable", [](HMENU m) { return static_cast<DWORD>(EnableMenuItem(m, 102, MF_DISABLED)); }, MF_ENABLED,
       MF_DISABLED | MF_CHECKED},
      {"grey", [](HMENU m) { return static_cast<DWORD>(EnableMenuItem(m, 102, MF_GRAYED)); }, MF_DISABLED,
       MF_GRAYED | MF_CHECKED},
      {"uncheck", [](HMENU m) { return CheckMenuItem(m, 102, MF_UNCHECKED); }, MF_CHECKED, MF_GRAYED},
      {"absent item", [](HMENU m) { return CheckMenuItem(m, 777, MF_CHECKED); }, static_cast<DWORD>(-1), MF_GRAYED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.act(file), c.before) << c.what;
    // This is checked after the absent item too, to show that a failed call leaves 102 alone.
    EXPECT_EQ(GetMenuState(file, 102, MF_BYCOMMAND), c.stateAfter) << c.what;
  }
  EXPECT_EQ(EnableMenuItem(file, 777, MF_GRAYED), -1);

  // Radio marks inside a range; the others lose their check.
  CheckMenuItem(file, 101, MF_CHECKED);
  // The range is positions 0 to 1 and the mark goes to position 1, so 101, checked just above,
  // loses its check.
  ASSERT_TRUE(CheckMenuRadioItem(file, 0, 1, 1, MF_BYPOSITION));
  EXPECT_EQ(GetMenuState(file, 101, MF_BYCOMMAND), MF_UNCHECKED);
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_FTYPE | MIIM_STATE;
  ASSERT_TRUE(GetMenuItemInfoW(file, 102, FALSE, &mi));
  EXPECT_EQ(mi.fType, MFT_RADIOCHECK);
  // The item is greyed as well, so only the check bit is compared.
  EXPECT_EQ(mi.fState & MFS_CHECKED, MFS_CHECKED);
  EXPECT_FALSE(CheckMenuRadioItem(file, 0, 1, 4, MF_BYPOSITION));  // outside the range

  // One default item at a time; a disabled default counts only when asked for.
  ASSERT_TRUE(SetMenuDefaultItem(file, 101, FALSE));
  // TRUE means by position, so this moves the default from 101 to 102, the item at position 1.
  ASSERT_TRUE(SetMenuDefaultItem(file, 1, TRUE));
  EXPECT_EQ(GetMenuState(file, 101, MF_BYCOMMAND) & MF_DEFAULT, 0u);
  // The default is now 102, which is greyed, so without GMDI_USEDISABLED the search reports no
  // default at all.
  EXPECT_EQ(GetMenuDefaultItem(file, FALSE, 0), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuDefaultItem(file, FALSE, GMDI_USEDISABLED), 102u);
  // Asking by position gives the index 1, where the line above gave the id 102.
  EXPECT_EQ(GetMenuDefaultItem(file, TRUE, GMDI_USEDISABLED), 1u);
  // An item of -1 clears the default instead of choosing a new one.
  ASSERT_TRUE(SetMenuDefaultItem(file, static_cast<UINT>(-1), TRUE));
  EXPECT_EQ(GetMenuDefaultItem(file, TRUE, GMDI_USEDISABLED), static_cast<UINT>(-1));
  DestroyMenu(file);
}

TEST(Menu, ItemInfoFollowsItsMask) {
  HMENU m = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_STRING | MIIM_ID | MIIM_DATA | MIIM_STATE | MIIM_SUBMENU;
  std::u16string text = u"&Tools";
  // dwTypeData is a pointer to non-const characters, so the text sits in a string that can be
  // written to rather than in a literal.
  mi.dwTypeData = text.data();
  mi.wID = 55;
  mi.dwItemData = 0xABCD;
  mi.fState = MFS_DEFAULT;
  mi.hSubMenu = sub;
  ASSERT_TRUE(InsertMenuItemW(m, 0, TRUE, &mi));

  MENUITEMINFOW got{};
  got.cbSize = sizeof got;
  // With dwTypeData left null the call only reports the length in cch, which is 6 for "&Tools".
  got.fMask = MIIM_STRING;  // length only
  ASSERT_TRUE(GetMenuItemInfoW(m, 0, TRUE, &got));
  EXPECT_EQ(got.cch, 6u);
  WCHAR buf[4];
  got.dwTypeData = buf;
  // On the way in cch counts the terminator's place, on the way out it does not: 4 units of room
  // give "&To" and a cch of 3.
  got.cch = 4;  // cut to fit
  ASSERT_TRUE(GetMenuItemInfoW(m, 0, TRUE, &got));
  EXPECT_EQ(std::u16string(buf), u"&To");
  EXPECT_EQ(got.cch, 3u);

  MENUITEMINFOW all{};
  all.cbSize = sizeof all;
  all.fMask = MIIM_ID | MIIM_DATA | MIIM_STATE | MIIM_SUBMENU;
  ASSERT_TRUE(GetMenuItemInfoW(m, 0, TRUE, &all));
  EXPECT_EQ(all.wID, 55u);
  EXPECT_EQ(all.dwItemData, 0xABCDu);
  EXPECT_EQ(all.fState, MFS_DEFAULT);
  EXPECT_EQ(all.hSubMenu, sub);

  // Only the masked fields change.
  MENUITEMINFOW set{};
  set.cbSize = sizeof set;
  set.fMask = MIIM_DATA;
  set.dwItemData = 7;
  // The mask leaves out MIIM_ID, so this value must be ignored and the id stays 55.
  set.wID = 999;
  ASSERT_TRUE(SetMenuItemInfoW(m, 0, TRUE, &set));
  ASSERT_TRUE(GetMenuItemInfoW(m, 0, TRUE, &all));
  EXPECT_EQ(all.dwItemData, 7u);
  EXPECT_EQ(all.wID, 55u);

  // The A form converts text; a bad size is refused.
  MENUITEMINFOA ma{};
  ma.cbSize = sizeof ma;
  ma.fMask = MIIM_STRING | MIIM_ID;
  char abuf[16];
  ma.dwTypeData = abuf;
  ma.cch = sizeof abuf;
  ASSERT_TRUE(GetMenuItemInfoA(m, 0, TRUE, &ma));
  EXPECT_STREQ(abuf, "&Tools");
  EXPECT_EQ(ma.wID, 55u);
  // The size is looked at before anything else counts: the same structure was accepted above with
  // its true size.
  set.cbSize = 12;
  EXPECT_FALSE(SetMenuItemInfoW(m, 0, TRUE, &set));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The submenu was attached when the item was inserted, so it goes with the menu and needs no
  // call of its own.
  DestroyMenu(m);
}

// Builds a MENU template: header, then (flags, id, text) items.
struct TemplateBuilder {
  std::vector<unsigned char> bytes;
  // Words are stored low byte first whatever the host's byte order: 0x1234 becomes 34 12.
  void W(uint16_t v) {
    bytes.push_back(static_cast<unsigned char>(v));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
  }
  // Text is written as UTF-16 units closed by a zero word, so an empty string still takes two
  // bytes.
  void Str(std::u16string_view s) {
    for (char16_t c : s) W(c);
    W(0);
  }
};

TEST(Menu, TemplatesLoadAndMalformedOnesFail) {
  TemplateBuilder t;
  // The header is two words: the version, then the count of extra bytes before the first item,
  // which is none here.
  t.W(0);
  t.W(0);
  // A popup item has no id word: its text follows the flags directly. The items after it belong to
  // the popup until one carries MF_END.
  t.W(MF_POPUP);
  t.Str(u"&File");
  t.W(0);
  t.W(11);
  t.Str(u"&Open");
  // Zero flags, a zero id and empty text together make a separator.
  t.W(0);
  t.W(0);
  t.Str(u"");  // separator
  // This MF_END closes the File popup; the next item is back on the top level, where its own
  // MF_END closes the whole menu.
  t.W(MF_END | MF_GRAYED);
  t.W(12);
  t.Str(u"E&xit");
  t.W(MF_END);
  t.W(13);
  t.Str(u"&Help");
  HMENU m = LoadMenuIndirectSized(t.bytes.data(), static_cast<DWORD>(t.bytes.size()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetMenuItemCount(m), 2);
  HMENU file = GetSubMenu(m, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(file, 12, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuItemID(m, 1), 13u);
  DestroyMenu(m);

  // Every cut of the template short of its end, and an unknown version, fail cleanly.
  for (std::size_t n = 0; n + 1 < t.bytes.size(); ++n)
    EXPECT_EQ(LoadMenuIndirectSized(t.bytes.data(), static_cast<DWORD>(n)), nullptr) << n;
  std::vector<unsigned char> v = t.bytes;
  // This is the low byte of the version word, so the version reads as 7 while the rest of the
  // template stays valid.
  v[0] = 7;
  EXPECT_EQ(LoadMenuIndirectSized(v.data(), static_cast<DWORD>(v.size())), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// One logged message. For WM_MEASUREITEM and WM_DRAWITEM the window procedure stores the item's id
// and data in place of the raw parameters, because lParam is then a pointer that no expected list
// could name. The defaulted comparison lets whole logs be compared at once.
struct MenuSeen {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  bool operator==(const MenuSeen&) const = default;
};
std::vector<MenuSeen> g_menuSeen;
// The height the owner gives for each owner-drawn item. A test sets it before the menu is
// measured.
UINT g_menuMeasureHeight = 0;
// Holds copies, because the structure behind lParam is only good while the message is being
// handled.
std::vector<DRAWITEMSTRUCT> g_menuDrawn;

// The owner window's procedure, which records menu traffic in arrival order. Notifications break
// out of the switch so that DefWindowProcW still sees them; the measure and draw messages are
// answered here and return TRUE.
LRESULT CALLBACK MenuOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_ENTERMENULOOP: case WM_EXITMENULOOP: case WM_INITMENU: case WM_INITMENUPOPUP:
    case WM_MENUSELECT: case WM_UNINITMENUPOPUP: case WM_COMMAND: case WM_CONTEXTMENU:
      g_menuSeen.push_back({m, w, l});
      break;
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      g_menuSeen.push_back({m, mis->itemID, static_cast<LPARAM>(mis->itemData)});
      // The tests look for this width of 40 in the item's rectangle.
      mis->itemWidth = 40;
      mis->itemHeight = g_menuMeasureHeight;
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      g_menuDrawn.push_back(*dis);
      g_menuSeen.push_back({m, dis->itemID, static_cast<LPARAM>(dis->itemData)});
      // The temporary brush lives to the end of the full statement, so it is deleted only after
      // FillRect has used it. The tests look for this pure red in the middle of the item.
      FillRect(dis->hDC, &dis->rcItem, win32::ScopedGdiObject(CreateSolidBrush(RGB(255, 0, 0))).get());
      return TRUE;
    }
    default:
      break;
  }
  return DefWindowProcW(h, m, w, l);
}

// The log and the drawn items are globals, since a window procedure has no test object to write
// to, so SetUp clears them before each test.
class MenuWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetInputState();
    g_menuSeen.clear();
    g_menuDrawn.clear();
    g_menuMeasureHeight = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MenuOwnerProc;
    wc.lpszClassName = u"MenuOwner";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    // The answerers capture locals of the test body by reference, and those are gone by now, so
    // the answerer is dropped before anything else runs.
    win32::SetPopupMenuAnswerer({});
    // A test may already have destroyed the frame itself, hence the check. The window has to go
    // before its class can be unregistered.
    if (IsWindow(frame_)) DestroyWindow(frame_);
    UnregisterClassW(u"MenuOwner", nullptr);
    win32::PumpUntilIdle();
    win32::ResetInputState();
  }
  // Pass null for a frame without a menu bar. The frame is brought to the foreground so that
  // injected keys reach it, and the queue is run empty so that messages from its creation are
  // handled before the test goes on.
  HWND MakeFrame(HMENU bar) {
    frame_ = CreateWindowExW(0, u"MenuOwner", u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 40, 400, 300,
                             nullptr, bar, nullptr, nullptr);
    EXPECT_NE(frame_, nullptr);
    SetForegroundWindow(frame_);
    win32::PumpUntilIdle();
    return frame_;
  }
  HWND frame_ = nullptr;
};

TEST_F(MenuWindow, MenuBarTakesItsHeightFromTheClientAreaAndIsPainted) {
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(MakeFileMenu()), u"&File");
  // For an owner-drawn item the text argument is the owner's data, here 0x77, which comes back in
  // itemData.
  AppendMenuW(bar, MF_STRING | MF_OWNERDRAW, 300, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x77)));
  // The frame starts without a bar so that the client area can be measured before and after
  // SetMenu.
  HWND h = MakeFrame(nullptr);
  RECT before{}, after{};
  GetClientRect(h, &before);
  ASSERT_TRUE(SetMenu(h, bar));
  EXPECT_EQ(GetMenu(h), bar);
  GetClientRect(h, &after);
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
  win32::PumpUntilIdle();

  // The owner-drawn bar item was measured and drawn with its data; the File label has text
  // pixels darker than the bar.
  ASSERT_FALSE(g_menuDrawn.empty());
  EXPECT_EQ(g_menuDrawn.back().CtlType, ODT_MENU);
  EXPECT_EQ(g_menuDrawn.back().itemID, 300u);
  EXPECT_EQ(g_menuDrawn.back().itemData, 0x77u);
  RECT file{}, od{};
  ASSERT_TRUE(GetMenuItemRect(h, bar, 0, &file));
  ASSERT_TRUE(GetMenuItemRect(h, bar, 1, &od));
  EXPECT_EQ(od.right - od.left, 40);
  RECT wr{};
  // The bar's item rectangles are in screen coordinates, while the window DC starts at the
  // window's top left corner, so the window's origin is taken off each point.
  GetWindowRect(h, &wr);
  win32::ScopedGetDC window_dc(h, GetWindowDC(h));
  const HDC dc = window_dc.get();
  int dark = 0;
  for (int y = file.top; y < file.bottom; ++y)
    for (int x = file.left; x < file.right; ++x) {
      const COLORREF c = GetPixel(dc, x - wr.left, y - wr.top);
      // The three channels add up to between 0 (black) and 765 (white), so a sum below 200 counts
      // as text.
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 200) ++dark;
    }
  EXPECT_EQ(GetPixel(dc, (od.left + od.right) / 2 - wr.left, (od.top + od.bottom) / 2 - wr.top), RGB(255, 0, 0));
  window_dc.reset();
  EXPECT_GT(dark, 5);

  // The bar is hit-tested as HTMENU; a child window cannot have a menu.
  const POINT mid{(file.left + file.right) / 2, (file.top + file.bottom) / 2};
  EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(mid.x, mid.y)), HTMENU);
  HWND child = CreateWindowExW(0, u"MenuOwner", u"", WS_CHILD, 0, 0, 10, 10, h, nullptr, nullptr, nullptr);
  EXPECT_FALSE(SetMenu(child, bar));

  // Removing the bar gives the height back; destroying the window destroys its menu.
  ASSERT_TRUE(SetMenu(h, nullptr));
  // SetMenu with null detaches the bar without destroying it, which is why the same handle can be
  // set again below.
  GetClientRect(h, &after);
  EXPECT_EQ(after.bottom, before.bottom);
  ASSERT_TRUE(SetMenu(h, bar));
  DestroyWindow(h);
  EXPECT_FALSE(IsMenu(bar));
}

TEST_F(MenuWindow, TrackPopupMenuNotifiesTheOwnerAndDeliversTheChoice) {
  HWND h = MakeFrame(nullptr);
  HMENU recent = nullptr;
  HMENU file = MakeFileMenu(&recent);
  // This is the sixth item, so it is found at position 5 below.
  AppendMenuW(file, MF_OWNERDRAW, 105, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x55)));
  g_menuMeasureHeight = 30;
  std::vector<win32::PopupMenuCall> calls;
  UINT answer = 202;
  COLORREF ownerDrawnPixel = 0;
  int darkInNew = 0;
  // The answerer takes the user's place: it is called while the menu is up and returns the id of
  // the command to choose, or 0 to dismiss.
  win32::SetPopupMenuAnswerer([&](const win32::PopupMenuCall& c) {
    calls.push_back(c);
    // The popup as it shows: the owner drew its item, the plain ones have their text.
    if (calls.size() == 1) {
      const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
      const HDC dc = memory.get();
      // Declared after the DC, so it is destroyed first and the picture is selected out before the
      // DC is deleted.
      const win32::ScopedSelectObject with_picture(dc, c.picture);
      RECT od{}, item{};
      GetMenuItemRect(h, file, 5, &od);
      GetMenuItemRect(h, file, 0, &item);
      // For a popup the item rectangles fit the picture as they are, with no window origin to take
      // off as there was for the bar.
      ownerDrawnPixel = GetPixel(dc, (od.left + od.right) / 2, (od.top + od.bottom) / 2);
      for (int y = item.top; y < item.bottom; ++y)
        for (int x = item.left; x < item.right; ++x) {
          const COLORREF px = GetPixel(dc, x, y);
          darkInNew += GetRValue(px) + GetGValue(px) + GetBValue(px) < 200;
        }
    }
    return answer;
  });

  // A command in a submenu: the submenu is initialised on the way; the command is posted.
  g_menuSeen.clear();
  // The call returns only when the menu has closed, so the answerer has already run by the next
  // line.
  EXPECT_TRUE(TrackPopupMenu(file, TPM_LEFTBUTTON, 70, 80, 0, h, nullptr));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].menu, file);
  EXPECT_EQ(calls[0].owner, h);
  EXPECT_EQ(calls[0].pt.x, 70);
  EXPECT_FALSE(calls[0].fromMenuBar);
  // The command is posted, not sent, so it reaches the log only once the queue is run.
  win32::PumpUntilIdle();
  // The order matters as much as the content. Measuring comes before drawing, and the popups close
  // innermost first. WM_MENUSELECT names a popup by its position, 3, but a command by its id, 202;
  // the one with 0xFFFF and a null menu says the menu has closed.
  const std::vector<MenuSeen> expected = {
      {WM_ENTERMENULOOP, TRUE, 0},
      {WM_INITMENU, reinterpret_cast<WPARAM>(file), 0},
      {WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0},
      {WM_MEASUREITEM, 105, 0x55},
      {WM_DRAWITEM, 105, 0x55},
      {WM_MENUSELECT, MAKEWPARAM(3, MF_POPUP | MF_HILITE), reinterpret_cast<LPARAM>(file)},
      {WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 3},
      {WM_MENUSELECT, MAKEWPARAM(202, MF_HILITE), reinterpret_cast<LPARAM>(recent)},
      {WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 0},
      {WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0},
      {WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0},
      {WM_EXITMENULOOP, TRUE, 0},
      {WM_COMMAND, 202, 0},
  };
  EXPECT_EQ(g_menuSeen, expected);
  RECT od{};
  ASSERT_TRUE(GetMenuItemRect(h, file, 5, &od));
  EXPECT_EQ(od.bottom - od.top, 30);
  EXPECT_EQ(ownerDrawnPixel, RGB(255, 0, 0));
  EXPECT_GT(darkInNew, 5);

  // The choices a user cannot make dismiss the menu; TPM_RETURNCMD returns instead of posting.
  struct Case {
    UINT answer, flags;
    BOOL result;
    bool posted;
  };
  // Without TPM_RETURNCMD the result says only that the menu was shown, so the greyed 102 still
  // gives TRUE but posts nothing. With the flag, a dismissed menu and a choice that cannot be made
  // both give 0.
  const Case cases[] = {
      {104, TPM_RETURNCMD, 104, false}, {102, TPM_RETURNCMD, 0, false},  // greyed
      {999, TPM_RETURNCMD, 0, false},   {0, TPM_RETURNCMD, 0, false},
      {104, 0, TRUE, true},             {102, 0, TRUE, false},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    g_menuSeen.clear();
    EXPECT_EQ(TrackPopupMenu(file, c.flags, 0, 0, 0, h, nullptr), c.result) << c.answer;
    win32::PumpUntilIdle();
    // A posted command arrives after the sent WM_EXITMENULOOP, so it is the last entry if it is
    // there at all.
    const bool posted = !g_menuSeen.empty() && g_menuSeen.back().msg == WM_COMMAND;
    EXPECT_EQ(posted, c.posted) << c.answer;
  }

  // TPM_NONOTIFY keeps the owner out of it; no answerer means dismissed; bad handles fail.
  g_menuSeen.clear();
  answer = 101;
  EXPECT_EQ(TrackPopupMenu(file, TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, 0, h, nullptr), 101);
  EXPECT_EQ(g_menuSeen, (std::vector<MenuSeen>{{WM_DRAWITEM, 105, 0x55}})) << "only the owner's drawing";
  win32::SetPopupMenuAnswerer({});
  EXPECT_EQ(TrackPopupMenu(file, TPM_RETURNCMD, 0, 0, 0, h, nullptr), 0);
  EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(0x1234), 0, 0, 0, 0, h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  EXPECT_FALSE(TrackPopupMenu(file, 0, 0, 0, 0, reinterpret_cast<HWND>(0x4321), nullptr));

  // EndMenu from inside the menu (a timer, another thread) dismisses it.
  win32::SetPopupMenuAnswerer([](const win32::PopupMenuCall&) -> UINT {
    EndMenu();
    return 101;
  });
  // The answerer did return 101, but EndMenu wins and the result is 0.
  EXPECT_EQ(TrackPopupMenu(file, TPM_RETURNCMD, 0, 0, 0, h, nullptr), 0);
  // This menu was never set on a window, so the test has to destroy it; its submenu goes with it.
  DestroyMenu(file);
}

TEST_F(MenuWindow, MenuBarOpensByKeyboardAndMouse) {
  HMENU bar = CreateMenu();
  HMENU file = MakeFileMenu();
  HMENU view = CreatePopupMenu();
  AppendMenuW(view, MF_STRING, 301, u"&Zoom");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"&View");
  AppendMenuW(bar, MF_STRING, 400, u"&Go!");
  // The window now owns the bar and its popups, so they go when TearDown destroys the frame.
  HWND h = MakeFrame(bar);
  std::vector<win32::PopupMenuCall> calls;
  win32::SetPopupMenuAnswerer([&](const win32::PopupMenuCall& c) -> UINT {
    calls.push_back(c);
    // Only the View popup gets a choice, Zoom. Any other popup is dismissed, so File opens but
    // sends no command.
    return c.menu == view ? 301 : 0;
  });
  const auto key = [](int vk, bool down) { win32::InjectKey(vk, down); };
  RECT viewRect{};
  ASSERT_TRUE(GetMenuItemRect(h, bar, 1, &viewRect));

  struct Case {
    const char* what;
    // The actions capture the test's locals, so they need std::function and not a plain function
    // pointer.
    std::function<void()> act;
    HMENU popup;    // the popup offered to the answerer, or null for none
    UINT command;   // WM_COMMAND expected, or 0
  };
  // Alt pressed and released by itself, and F10, both open the first popup on the bar. Go! has no
  // popup, so its mnemonic sends the command without asking the answerer.
  const Case cases[] = {
      {"Alt+V", [&] { key(VK_MENU, true); key('V', true); key('V', false); key(VK_MENU, false); }, view, 301},
      {"Alt alone", [&] { key(VK_MENU, true); key(VK_MENU, false); }, file, 0},
      {"F10", [&] { key(VK_F10, true); key(VK_F10, false); }, file, 0},
      {"Alt+G, a command on the bar", [&] { key(VK_MENU, true); key('G', true); key('G', false); key(VK_MENU, false); },
       nullptr, 400},
      {"Alt+Q, no such mnemonic", [&] { key(VK_MENU, true); key('Q', true); key('Q', false); key(VK_MENU, false); },
       nullptr, 0},
      {"click on View", [&] {
         const POINT p{(viewRect.left + viewRect.right) / 2, (viewRect.top + viewRect.bottom) / 2};
         win32::InjectMouseButton(0, true, p);
         win32::InjectMouseButton(0, false, p);
       }, view, 301},
  };
  for (const Case& c : cases) {
    calls.clear();
    g_menuSeen.clear();
    // Throws away beeps left by the case before, so the count after the loop covers the last case
    // alone.
    win32::TakeBeeps();
    c.act();
    win32::PumpUntilIdle();
    if (c.popup) {
      // This has to stop the test on failure, because the next lines read the first entry.
      ASSERT_EQ(calls.size(), 1u) << c.what;
      EXPECT_EQ(calls[0].menu, c.popup) << c.what;
      EXPECT_TRUE(calls[0].fromMenuBar) << c.what;
      // wParam is FALSE for a menu opened from the bar, where TrackPopupMenu gave TRUE. The
      // WM_INITMENU that follows names the bar, not the popup.
      EXPECT_EQ(g_menuSeen.front(), (MenuSeen{WM_ENTERMENULOOP, FALSE, 0})) << c.what;
      EXPECT_EQ(g_menuSeen[1], (MenuSeen{WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0})) << c.what;
    } else {
      EXPECT_TRUE(calls.empty()) << c.what;
    }
    std::vector<WPARAM> commands;
    for (const MenuSeen& s : g_menuSeen)
      if (s.msg == WM_COMMAND) commands.push_back(s.wp);
    // Comparing the whole list also catches a command that is sent twice, or sent when none is
    // due.
    EXPECT_EQ(commands, c.command ? std::vector<WPARAM>{c.command} : std::vector<WPARAM>{}) << c.what;
  }
  EXPECT_EQ(win32::TakeBeeps().size(), 0u);
  key(VK_MENU, true);
  key('Q', true);
  key('Q', false);
  key(VK_MENU, false);
  win32::PumpUntilIdle();
  EXPECT_EQ(win32::TakeBeeps().size(), 1u) << "an unknown mnemonic beeps";
}

TEST(Accelerators, TablesCopyAndTranslate) {
  // The first two entries name virtual keys with a modifier. The third has no FVIRTKEY, so its key
  // is a character.
  ACCEL in[] = {{FVIRTKEY | FCONTROL, 'S', 10}, {FVIRTKEY | FSHIFT, VK_DELETE, 11}, {0, '?', 12}};
  HACCEL a = CreateAcceleratorTableW(in, 3);
  ASSERT_NE(a, nullptr);
  // A null buffer asks for the number of entries; with a buffer, the copy stops at its size, so
  // two of the three come back.
  EXPECT_EQ(CopyAcceleratorTableW(a, nullptr, 0), 3);
  ACCEL out[2]{};
  EXPECT_EQ(CopyAcceleratorTableW(a, out, 2), 2);
  EXPECT_EQ(out[1].key, VK_DELETE);
  EXPECT_EQ(out[1].cmd, 11);
  EXPECT_EQ(CreateAcceleratorTableW(in, 0), nullptr);
  ASSERT_TRUE(DestroyAcceleratorTable(a));
  EXPECT_FALSE(DestroyAcceleratorTable(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ACCEL_HANDLE);
  MSG m{};
  // With the table destroyed and no window given, nothing is translated and the result is 0.
  EXPECT_EQ(TranslateAcceleratorW(nullptr, a, &m), 0);
}

}  // namespace
