/*
 * Checks the window helpers without a visible window: menu ranges, dropped file lists, text and
 * font conversion, and the character set chosen from the thread locale. The tests build menus,
 * memory blocks and device contexts themselves and compare the results with fixed values. Font
 * metrics and thread locale are shared state, so the tests that change them put the old setting
 * back.
 */
#include "uicommon/window_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "uicommon/locale_charset.h"
#include "win32/clipboard.h"
#include "win32/gdi_text.h"
#include "win32/globalmem.h"
#include "win32/scoped_gdi.h"
#include "win32/locale.h"
#include "win32/sysmetrics.h"

namespace {

class WindowUtilsTest : public testing_support::RootTest {};

TEST_F(WindowUtilsTest, DeletingMenuRanges) {
  // The menu is 100, separator, 200, separator, 201, 202, 300, at positions 0 to 6. position is
  // where the first id in range stood before the deletion. With includeFirst FALSE that item stays
  // and what follows it in the range goes, so 200 remains. With TRUE it goes together with the
  // separator before it: removing 201 also takes the one at position 3.
  struct Case {
    UINT first, last;
    BOOL includeFirst;
    BOOL found;
    int position;
    std::vector<UINT> left;  // ids left, 0 for a separator
  } cases[] = {
      {200, 299, FALSE, TRUE, 2, {100, 0, 200, 300}},
      {200, 299, TRUE, TRUE, 2, {100, 300}},
      {201, 201, TRUE, TRUE, 4, {100, 0, 200, 202, 300}},
      {400, 499, TRUE, FALSE, -1, {100, 0, 200, 0, 201, 202, 300}},
  };
  for (const auto& c : cases) {
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    for (UINT id : {100u, 0u, 200u, 0u, 201u, 202u, 300u}) {
      if (id) menu.AppendMenu(MF_STRING, id, u"item");
      else menu.AppendMenu(MF_SEPARATOR);
    }
    // 99 is no possible result, so the last row proves that -1 is written when nothing is found.
    int position = 99;
    EXPECT_EQ(DeleteMenuItemRange(&menu, c.first, c.last, c.includeFirst, &position), c.found);
    EXPECT_EQ(position, c.position);
    std::vector<UINT> left;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) left.push_back(menu.GetMenuItemID(i));
    EXPECT_EQ(left, c.left) << c.first << "-" << c.last << " " << c.includeFirst;
    menu.DestroyMenu();
  }
}

TEST_F(WindowUtilsTest, DroppedFilesHaveNoFixedSlots) {
  // 3 + 400 + 9 characters make 412, well over MAX_PATH, so a list with 260 characters per name
  // could not hold it.
  const std::u16string longName = u"C:\\" + std::u16string(400, u'd') + u"\\file.txt";
  const std::vector<std::u16string> names = {u"C:\\a.txt", longName, u"D:\\b"};
  std::u16string packed;
  for (const auto& n : names) packed += n + u'\0';
  packed += u'\0';
  const std::size_t bytes = sizeof(DROPFILES) + packed.size() * sizeof(WCHAR);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  // pFiles is the distance in bytes from the start of the header to the first name, so the names
  // must be copied to exactly that place.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), packed.data(), packed.size() * sizeof(WCHAR));
  GlobalUnlock(block);

  COleDataSource source;
  source.CacheGlobalData(CF_HDROP, block);
  COleDataObject data;
  data.Attach(source.GetDataObject(), FALSE);
  LPTSTR list = nullptr;
  int count = 0;
  ASSERT_TRUE(GetDroppedFiles(&data, &list, &count));
  ASSERT_EQ(count, 3);
  const WCHAR* p = list;
  for (const auto& n : names) {
    EXPECT_EQ(std::u16string(p), n);
    p += n.size() + 1;
  }
  EXPECT_EQ(*p, 0) << "the list ends with an empty name";
  std::free(list);
  COleDataObject empty;
  // The failed call must set list to null, since the pointer still holds the block freed just
  // above.
  EXPECT_FALSE(GetDroppedFiles(&empty, &list, &count));
  EXPECT_EQ(list, nullptr);
}

TEST_F(WindowUtilsTest, SmallHelpers) {
  RECT tray{};
  GetTrayNotifyRect(&tray);
  EXPECT_EQ(tray.right, GetSystemMetrics(SM_CXSCREEN)) << "no taskbar: the bottom right corner";
  EXPECT_EQ(tray.bottom - tray.top, 20);
  EXPECT_EQ(tray.right - tray.left, 40);

  EXPECT_STREQ(reinterpret_cast<const char*>(RegisterNamedWndClass(0, nullptr, nullptr, nullptr, u"VeldraPanel")),
               reinterpret_cast<const char*>(u"VeldraPanel"));
  EXPECT_NE(RegisterNamedWndClass(CS_DBLCLKS, nullptr, nullptr, nullptr, u"VeldraPanel"), nullptr) << "registered once";

  const bool was = SetFixedFontMetrics(true);
  CFont font;
  font.CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  RECT r{};
  CalcTextRect(&r, u"abcd\nab", &font);
  // With fixed metrics a character of this 20 high font is 10 wide. The longer line, abcd, sets
  // the width and the two lines set the height.
  EXPECT_EQ(r.right - r.left, 4 * 10);
  EXPECT_EQ(r.bottom - r.top, 2 * 20);
  SetFixedFontMetrics(was);

  LOGFONTW lf{};
  lf.lfHeight = -12;
  lf.lfWeight = FW_BOLD;
  lf.lfItalic = TRUE;
  std::u16string(u"Courier New").copy(lf.lfFaceName, 31);
  CHARFORMATW cf{};
  cf.cbSize = sizeof cf;
  LogFontToCharFormat(lf, &cf, RGB(1, 2, 3));
  EXPECT_EQ(cf.dwEffects, CFE_BOLD | CFE_ITALIC);
  // One unit of font height becomes 20 here, and the sign is kept: -12 gives -240.
  EXPECT_EQ(cf.yHeight, -240);
  EXPECT_EQ(cf.crTextColor, RGB(1, 2, 3));
  EXPECT_EQ(cf.bCharSet, 255);
  EXPECT_EQ(std::u16string(cf.szFaceName), u"Courier New");
  lf.lfWeight = 600;
  // cf still has the bold bit from the first call, so the conversion has to clear it and not just
  // leave it unset.
  LogFontToCharFormat(lf, &cf, 0);
  EXPECT_EQ(cf.dwEffects & CFE_BOLD, 0u) << "bold from a weight of 700 on";
}

TEST_F(WindowUtilsTest, CharsetFollowsTheThreadLocale) {
  struct Case {
    LANGID language;
    BYTE charset;
  } cases[] = {{1049, 204}, {1055, 162}, {1031, 0}, {1033, 0}};
  const LCID old = GetThreadLocale();
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  CDC* cdc = CDC::FromHandle(dc);
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetForLanguage(c.language), c.charset);
    SetThreadLocale(MAKELCID(c.language, 0));
    CString text;
    GetLocaleCharsetText(text);
    EXPECT_EQ(text, CString(std::to_string(c.charset).c_str()));
    const HGDIOBJ before = GetCurrentObject(dc, OBJ_FONT);
    {
      // The constructor selects a font with the locale's character set into the device context and
      // the end of this block puts the old one back, so the check for before has to stand outside
      // it.
      CCharsetFont charsetFont(cdc);
      LOGFONTW selected{};
      cdc->GetCurrentFont()->GetLogFont(&selected);
      EXPECT_EQ(selected.lfCharSet, c.charset);
    }
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before) << "the previous font is selected again";
  }
  SetThreadLocale(old);
}

}  // namespace
