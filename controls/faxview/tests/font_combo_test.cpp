// The font and size combo boxes in a window of their own.
#include "faxview/font_combo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/run_command.h"
#include "win32/locale.h"
#include "win32/paint.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"
#include "win32/utf.h"

namespace {

// Drives CSizeCombo and CFontCombo as real child windows of a popup host that exists for the
// length of one fixture test. One plain test checks the conversion between size text and twips
// without a window; the fixture tests fill the lists, read the items back, draw one into a memory
// bitmap and send a font change. The host records each WM_NOTIFY and answers it with a fixed
// number, so a test sees both what arrived and what the sender made of the answer.
class ComboHost : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      const auto* nm = reinterpret_cast<const NMFONTCHANGE*>(lParam);
      // Stored by value, because the sender's structure need only live as long as the message
      // call.
      notified.push_back(*nm);
      // Differs from the control identifier 123 used below, so a caller's result shows whether the
      // host answered.
      return 77;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<NMFONTCHANGE> notified;
};

class FontComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.CreateEx(0, nullptr, u"host", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
  }
  // The combos are locals of the test bodies and are destroyed before the host goes here.
  void TearDown() override { host_.DestroyWindow(); }
  ComboHost host_;
};

TEST(SizeText, TwipsParsedAndFormatted) {
  // A twip is a twentieth of a point: "10.5" gives 10.5 * 20 = 210. Blank text gives -1, text that
  // is not purely a number gives -2 (a unit such as "12pt" too), and a negative number gives 0.
  const struct {
    const char16_t* text;
    int twips;
  } parsed[] = {{u" 12 ", 240}, {u"12pt", -2}, {u"10.5", 210}, {u"", -1}, {u" \t ", -1}, {u"-3", 0},
                {u"\t9", 180},  {u"abc", -2},  {u"1.", 20},    {u"0.05", 1}, {u"8 x", -2}};
  for (const auto& p : parsed) EXPECT_EQ(CSizeCombo::ParseTwips(p.text), p.twips) << win32::Utf16ToUtf8(p.text);
  // Formatting goes to the nearest half point: 244 twips are 12.2 points and print as "12", 245
  // are 12.25 and print as "12.5". The -1 of blank text turns back into blank text.
  const struct {
    int twips;
    const char* text;
  } formatted[] = {{190, "9.5"}, {240, "12"}, {210, "10.5"}, {-1, ""}, {0, "0"}, {244, "12"}, {245, "12.5"}};
  for (const auto& f : formatted) {
    char buf[16];
    CSizeCombo::FormatTwips(buf, f.twips);
    EXPECT_STREQ(buf, f.text) << f.twips;
  }
}

TEST_F(FontComboTest, SizeListKeepsTwipsOrderAndHtmlSizes) {
  CSizeCombo sizes;
  ASSERT_TRUE(sizes.Create(WS_CHILD | CBS_DROPDOWN, CRect(0, 0, 80, 200), &host_, 100));
  // The result is the item's index after sorting: 200 goes in front of 300, 250 between them,
  // which leaves 300 at index 2.
  EXPECT_EQ(sizes.InsertSize(300), 0);
  EXPECT_EQ(sizes.InsertSize(200), 0);
  EXPECT_EQ(sizes.InsertSize(250), 1);
  EXPECT_EQ(sizes.InsertSize(300), 2) << "an existing size is found, not added";
  CString text;
  sizes.GetLBText(1, text);
  EXPECT_EQ(text, CString(u"12.5"));

  // 210 is not among 200, 250 and 300, so it has to survive as the edit field's text alone.
  sizes.SetTwipsSize(210);
  EXPECT_EQ(sizes.GetTwipsSize(), 210);
  EXPECT_EQ(sizes.m_nTwips, 210);
  sizes.SetTwipsSize(250);
  EXPECT_EQ(sizes.GetCurSel(), 1) << "an item with the text is selected";

  sizes.ResetContent();
  // 0 and 8 lie on either side of the seven HTML sizes and must leave the list empty; 3 fills it
  // and selects 12 points.
  sizes.SetHtmlSize(0);
  sizes.SetHtmlSize(8);
  EXPECT_EQ(sizes.GetCount(), 0);
  sizes.SetHtmlSize(3);
  EXPECT_EQ(sizes.GetCount(), 7);
  EXPECT_EQ(sizes.GetTwipsSize(), 240);

  // A scalable face gets the table its mode asks for.
  sizes.m_bFixedSizes = true;
  // Each fill replaces the former list, hence counts of 7, 16 and 0 and not a growing sum.
  sizes.FillSizes(nullptr, u"Arial");
  EXPECT_EQ(sizes.GetCount(), 7);
  sizes.GetLBText(6, text);
  EXPECT_EQ(text, CString(u"14"));
  sizes.m_bFixedSizes = false;
  sizes.FillSizes(nullptr, u"Arial");
  EXPECT_EQ(sizes.GetCount(), 16);
  sizes.FillSizes(nullptr, u"");
  EXPECT_EQ(sizes.GetCount(), 0);
}

TEST_F(FontComboTest, FontListHoldsTheInstalledFacesInCollationOrder) {
  CFontCombo fonts;
  ASSERT_TRUE(fonts.Create((0x10210252 & ~WS_VISIBLE) | WS_CHILD, CRect(0, 0, 200, 300), &host_, 101));
  fonts.SetWindowText(u"Couri");
  fonts.FillFonts(nullptr);
  ASSERT_GT(fonts.GetCount(), 3);
  std::set<std::u16string> listed;
  for (int i = 0; i < fonts.GetCount(); ++i) {
    CString face;
    fonts.GetLBText(i, face);
    listed.insert(face.GetString());
    const FontComboItem* r = fonts.ItemFont(i);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(face[0], u'@');
    EXPECT_NE(r->nCharSet, 77);
    // Comparing neighbours is enough to prove the order of the whole list.
    if (i > 0) {
      CString before;
      fonts.GetLBText(i - 1, before);
      EXPECT_LE(CFontCombo::CompareFaces(before, face), 0) << win32::Utf16ToUtf8(before.GetString());
    }
  }
  EXPECT_EQ(listed.size(), static_cast<size_t>(fonts.GetCount())) << "each face once";
  // Every family fontconfig knows is offered.
  const auto [rc, families] = testing_support::RunCommand("fc-list --format '%{family[0]}\\n' : | sort -u");
  ASSERT_EQ(rc, 0) << "fc-list (Debian package fontconfig)";
  size_t start = 0;
  for (size_t end; (end = families.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string family = families.substr(start, end - start);
    if (!family.empty()) { EXPECT_TRUE(listed.count(win32::Utf8ToUtf16(family))) << family; }
  }
  CString current;
  fonts.GetCurrentText(current);
  EXPECT_EQ(current.Left(5), CString(u"Couri")) << "the text before the refill is selected again";

  // An item draws the TrueType glyph at its left edge (AND with the background), then its text.
  const int tt = fonts.FindStringExact(-1, u"Courier New");
  ASSERT_GE(tt, 0);
  ASSERT_TRUE(fonts.ItemFont(tt)->nType & 0x200);
  {
    const win32::ScopedGetDC screen(nullptr);
    const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
    const HDC mem = memory.get();
    const win32::ScopedGdiObject surface(CreateCompatibleBitmap(screen.get(), 200, 15));
    const win32::ScopedSelectObject with_surface(mem, surface.get());
    PatBlt(mem, 0, 0, 200, 15, WHITENESS);
    // Filled by hand as the system would for an owner-drawn item; the zeroed itemState means
    // neither selected nor focused.
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_COMBOBOX;
    dis.itemID = static_cast<UINT>(tt);
    dis.hDC = mem;
    dis.rcItem = RECT{0, 0, 200, 15};
    dis.itemData = fonts.GetItemData(tt);
    fonts.DrawItem(&dis);
    EXPECT_EQ(GetPixel(mem, 4, 3), RGB(0, 0, 128)) << "the glyph's first T, from x = 16 of the bitmap";
    EXPECT_EQ(GetPixel(mem, 4, 13), RGB(255, 255, 255));
  }

  fonts.SelectFont(u"Courier New", 0);
  fonts.GetCurrentText(current);
  EXPECT_EQ(current, CString(u"Courier New"));
  fonts.SelectFont(u"No Such Face", DEFAULT_CHARSET);
  // An unknown face selects no item, yet its name stays in the edit field.
  EXPECT_EQ(fonts.GetCurSel(), -1);
  fonts.GetCurrentText(current);
  EXPECT_EQ(current, CString(u"No Such Face"));
}

TEST_F(FontComboTest, FontChangeNotificationCarriesTheLogFont) {
  CSizeCombo combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWN, CRect(0, 0, 80, 200), &host_, 123));
  LOGFONTA lf{};
  lf.lfHeight = -13;
  std::strcpy(lf.lfFaceName, "Arial");
  EXPECT_EQ(combo.NotifyFontChange(&lf), 123) << "no window to tell: the identifier";
  combo.SetNotifyWnd(&host_);
  EXPECT_EQ(combo.NotifyFontChange(&lf), 77);
  // A single record proves that the call made before SetNotifyWnd never reached the host.
  ASSERT_EQ(host_.notified.size(), 1u);
  const NMFONTCHANGE& nm = host_.notified[0];
  EXPECT_EQ(nm.hdr.code, 4096u);
  EXPECT_EQ(nm.hdr.idFrom, 123u);
  EXPECT_EQ(nm.hdr.hwndFrom, combo.GetSafeHwnd());
  EXPECT_EQ(std::memcmp(&nm.lf, &lf, 60), 0);
  EXPECT_TRUE(combo.LimitText(4));
  EXPECT_EQ(combo.m_nLimitText, 4);
}

}  // namespace
