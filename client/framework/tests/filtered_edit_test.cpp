// The filtered edit typed into through the test driver, one table per mode: what reaches the
// text, what beeps, and the identifier rewrite with its selection; the accent letters judged by
// Python's unicodedata on the Windows-1252 letters; the phone-number test.
#include "client_framework/filtered_edit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/locale.h"
#include "win32/utf.h"

namespace {

std::string U8(std::u16string_view s) { return win32::Utf16ToUtf8(s); }

constexpr LCID kGerman = 0x0407, kFrench = 0x040C;

class FilteredEditTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), u"Host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 60), nullptr, 0));
  }
  void TearDown() override {
    host.DestroyWindow();
    SetThreadLocale(LOCALE_USER_DEFAULT);
    RootTest::TearDown();
  }
  // A field of the mode, made under the thread locale.
  void Make(int mode, LCID locale) {
    if (field) field->DestroyWindow();
    ASSERT_TRUE(SetThreadLocale(locale));
    field = std::make_unique<CEditFiltered>();  // reads the locale
    ASSERT_TRUE(field->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 290, 40), &host, 1));
    field->SetMode(mode);
  }
  struct Case {
    const char16_t* before;  // the field's text; the caret at its end
    bool selectAll;
    const char16_t* typed;
    const char16_t* after;
    std::size_t beeps;
  };
  void Run(int mode, LCID locale, std::initializer_list<Case> cases) {
    Make(mode, locale);
    for (const Case& c : cases) {
      field->SetWindowText(c.before);
      field->SetFocus();
      if (c.selectAll)
        field->SetSel(0, -1);
      else
        field->SetSel(field->GetWindowTextLength(), field->GetWindowTextLength());
      driver.TakeBeeps();
      driver.Type(c.typed);
      CString text;
      field->GetWindowText(text);
      EXPECT_EQ(U8(text.GetString()), U8(c.after))
          << "mode " << mode << " typing " << U8(c.typed);
      EXPECT_EQ(driver.TakeBeeps().size(), c.beeps) << "mode " << mode << " typing " << U8(c.typed);
    }
  }
  ui::Driver driver;
  CWnd host;
  std::unique_ptr<CEditFiltered> field;
};

TEST_F(FilteredEditTest, PhoneModeTakesPhoneCharactersAndBeepsAtOthers) {
  Run(CEditFiltered::kPhone, kGerman,
      {{u"", false, u"+49 (0) 241/123-4", u"+49 (0) 241/123-4", 0},
       {u"12", false, u"a", u"12", 1},
       {u"12", false, u"\\é.", u"12\\", 2}});
}

TEST_F(FilteredEditTest, AccentModesReplaceAccentedLettersWithoutASelection) {
  Run(CEditFiltered::kNoAccents, kGerman,
      {{u"Caf", false, u"é", u"Cafe", 0},
       {u"word", true, u"é", u"word", 0},  // a selection: the key does nothing
       {u"", false, u"ÀÇÑÕßÿ", u"ACNOSy", 0},
       // Windows-1252's upper half below 192 (the euro sign is 0x80 there) vanishes silently.
       {u"x", false, u"€Œ©½", u"x", 0},
       {u"", false, u"a b(c)", u"a b(c)", 0}});
  Run(CEditFiltered::kPath, kGerman, {{u"", false, u"a b(c)\\é", u"abce", 4}});
}

TEST_F(FilteredEditTest, FileNameModeRefusesReservedCharacters) {
  Run(CEditFiltered::kFileName, kGerman,
      {{u"", false, u"\"*+,:;<=>?\\|", u"", 12}, {u"", false, u"Report 2008_v1.doc", u"Report 2008_v1.doc", 0}});
  Run(CEditFiltered::kDrivePath, kGerman, {{u"", false, u"C:\\Fax9", u"C:\\Fax9", 0}, {u"C", false, u"ä./", u"C", 3}});
}

TEST_F(FilteredEditTest, IdentifierModeRewritesTheText) {
  Run(CEditFiltered::kIdentifier, kGerman,
      {{u"", false, u"Ä", u"AE", 0},
       {u"", false, u"ßé", u"Se", 0},
       {u"", false, u"a b-c@d_1", u"abcd_1", 0},
       {u"", true, u"Ü", u"UE", 0}});
  // Without the pairs (no bits of 0x07, 0x16 or 0x09 all set) the umlaut takes its base letter.
  Run(CEditFiltered::kIdentifier, kFrench, {{u"", false, u"Äé", u"Ae", 0}});
  Run(CEditFiltered::kAny, kGerman, {{u"", false, u"a b-Ä", u"a b-Ä", 0}});

  // A pasted text is rewritten with the selection moved along.
  Make(CEditFiltered::kIdentifier, kGerman);
  field->SetWindowText(u"Rezado-Lüdenscheid");
  CString text;
  field->GetWindowText(text);
  EXPECT_EQ(U8(text.GetString()), "RezadoLuedenscheid");
  field->SetWindowText(u"ab");
  field->SetFocus();
  field->SetSel(1, 1);
  driver.Type(u"-ä");
  field->GetWindowText(text);
  EXPECT_EQ(U8(text.GetString()), "aaeb");
  int start = 0, end = 0;
  field->GetSel(start, end);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 3) << "the caret stays after what was typed";
  EXPECT_TRUE(driver.SavePng(host.GetSafeHwnd(), (root() / "filtered_edit.png").string()));
}

TEST(FilteredEditRules, RewriteMapsTheSelection) {
  struct Case {
    const char16_t* text;
    int start, end;
    const char16_t* after;
    int newStart, newEnd;
  } cases[] = {
      {u"a-bc", 2, 4, u"abc", 1, 3},
      {u"ä x", 0, 3, u"aex", 0, 3},
      {u"ab", 0, 99, u"ab", 0, 2},  // beyond the end: capped
      {u"@@", 1, 2, u"", 0, 0},
  };
  for (const Case& c : cases) {
    int s = c.start, e = c.end;
    const CString out = CEditFiltered::Rewrite(c.text, true, s, e);
    EXPECT_EQ(U8(out.GetString()), U8(c.after));
    EXPECT_EQ(s, c.newStart) << U8(c.text);
    EXPECT_EQ(e, c.newEnd) << U8(c.text);
  }
  for (LCID id : {0x0407u, 0x0816u, 0x0409u, 0x040Fu}) EXPECT_TRUE(CEditFiltered::UmlautPairsFor(id)) << std::hex << id;
  for (LCID id : {0x0411u, 0x040Cu, 0x0410u}) EXPECT_FALSE(CEditFiltered::UmlautPairsFor(id)) << std::hex << id;
}

TEST(FilteredEditRules, AccentLettersAreTheBaseLettersOfUnicodedata) {
  std::string table;
  for (int code = 192; code <= 255; ++code) table += static_cast<char>(CEditFiltered::AccentLetter(code));
  EXPECT_EQ(CEditFiltered::AccentLetter(191), 0);
  // Python decodes each code as Windows-1252 and names those whose NFD base letter differs.
  const std::string wrong = testing_support::RunPython(
      "import sys, unicodedata\n"
      "ours = sys.stdin.read()\n"
      "checked = 0\n"
      "for code in range(192, 256):\n"
      "  ch = bytes([code]).decode('cp1252')\n"
      "  base = unicodedata.normalize('NFD', ch)[0]\n"
      "  if base == ch: continue\n"
      "  checked += 1\n"
      "  if ours[code - 192] != base: print(code, ours[code - 192], base)\n"
      "print('checked', checked)\n",
      table);
  EXPECT_EQ(wrong, "checked 53\n");
}

TEST(FilteredEditRules, PhoneNumberTest) {
  struct Case {
    const char16_t* text;
    bool phone;
  } cases[] = {{u"12", false}, {u"1 2 3", true}, {u"123a", false}, {u"+49 (0241) 12-34", true},
               {u"\\/123", true}, {u"123é", false}, {u"", false}};
  for (const Case& c : cases) EXPECT_EQ(LooksLikePhoneNumber(c.text), c.phone) << U8(c.text);
  EXPECT_TRUE(IsPhoneChar(u'\t'));
  EXPECT_FALSE(IsPhoneChar(u'.'));
}

}  // namespace
