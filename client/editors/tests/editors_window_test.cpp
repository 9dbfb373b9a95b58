// The two editors as a user drives them, saved as pictures, and their printing to the default
// printer's PDF files (read back by poppler).
#include <gtest/gtest.h>

#include <filesystem>

#include "editor_fixture.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "ui_driver/driver.h"
#include "htmlhost/print.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_print.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace {

using editors_test::Command;
using editors_test::HtmlBody;
using editors_test::TestFrame;
using editors_test::TextBody;

// The directory macro is a string literal joined to the prefix by the preprocessor, so the name
// needs its own extension: "rich.png" becomes client_editors_rich.png in the build directory.
std::string PngPath(const char* name) { return std::string(VELDRA_BINARY_DIR "/client_editors_") + name; }

TEST(EditorsWindow, TypingBoldAndASignatureInBothEditors) {
  ui::Driver driver;
  // One frame serves both bodies in turn; each body lives in its own block, so the first window is
  // gone before the second takes the focus.
  TestFrame host;
  host.signatures.texts = {"Best regards\r\nAnn Example", "", "", ""};
  host.newFormat = CVL_MSK_RTF;
  {
    TextBody body(host, CRect(0, 0, 420, 220));
    body.View().SetFocus();
    driver.Type(u"Dear Bob,\nthe report is ");
    // The command toggles: sent without a selection it switches bold on for what is typed next,
    // and the second one switches it off again, so the full stop stays plain.
    Command(body.View(), ID_EDITOR_BOLD);
    driver.Type(u"ready");
    Command(body.View(), ID_EDITOR_BOLD);
    driver.Type(u".\n");
    Command(body.View(), ID_EDITOR_SIGNATURE1);
    driver.Pump();
    CString all;
    body.Ctrl().GetWindowText(all);
    // The pair has to be replaced before the lone return; the other way round "\r\n" would become
    // two line ends.
    all.Replace(u"\r\n", u"\n");
    all.Replace(u"\r", u"\n");
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(all)), u"Dear Bob,\nthe report is ready.\nBest regards\nAnn Example");
    // "Dear Bob," is 9 characters, its break 1 and "the report is " 14, so the word starts at 24
    // and ends before 29.
    body.Ctrl().SetSel(24, 29);  // "ready": a paragraph break is one character
    EXPECT_EQ(body.Ctrl().GetSelText(), CString(u"ready"));
    CHARFORMATW cf{};
    cf.cbSize = sizeof cf;
    body.Ctrl().GetSelectionCharFormat(cf);
    // The mask bit is set only when the whole selection agrees on the attribute, so both tests
    // together prove that every letter of the word is bold.
    EXPECT_TRUE((cf.dwMask & CFM_BOLD) && (cf.dwEffects & CFE_BOLD));
    // Drops the selection so that the picture shows no highlighted word.
    body.Ctrl().SetSel(-1, -1);
    EXPECT_TRUE(driver.SavePng(body.Frame().m_hWnd, PngPath("rich.png")));
  }
  {
    HtmlBody body(host, CRect(0, 0, 420, 220));
    body.View().SetFocus();
    driver.Type(u"Dear Bob,\nthe report is ");
    Command(body.View(), ID_EDITOR_BOLD);
    driver.Type(u"ready");
    Command(body.View(), ID_EDITOR_BOLD);
    driver.Type(u".\n");
    Command(body.View(), ID_EDITOR_SIGNATURE1);
    driver.Pump();
    const std::string html = body.Html();
    EXPECT_NE(html.find("<b>ready</b>"), std::string::npos) << html;
    EXPECT_NE(html.find("<div>Best regards</div><div>Ann Example</div>"), std::string::npos) << html;
    EXPECT_TRUE(body.View().m_bSignatureAdded);
    EXPECT_TRUE(driver.SavePng(body.Frame().m_hWnd, PngPath("html.png")));
  }
}

// Points the default printer's output directory at the test's own root, so that the PDFs found
// there are the ones this test printed.
class EditorsPrinting : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    WCHAR printer[64] = {};
    DWORD size = 64;
    // The size goes in as the buffer's length in characters; a longer printer name makes the call
    // fail and ends the setup here.
    ASSERT_TRUE(GetDefaultPrinterW(printer, &size));
    const std::string dir = root().string();
    SetString(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + std::u16string(printer),
              u"Directory", std::u16string(dir.begin(), dir.end()));
  }
  // Returns void because ASSERT_EQ can only leave a void function; a failure ends this helper but
  // not the caller, which runs on with a recorded failure.
  static void SetString(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& value) {
    win32::ScopedHKey key;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr),
              ERROR_SUCCESS);
    // A REG_SZ length is in bytes and includes the terminator, hence one more character times two.
    RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  }
  // The directory order is unspecified, so the tests first require exactly one entry and then use
  // index 0.
  std::vector<std::string> Pdfs() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(root()))
      if (entry.path().extension() == ".pdf") out.push_back(entry.path().string());
    return out;
  }
  // The final dash sends the text to standard output, and -layout keeps words of one printed line
  // together, which the searches for whole phrases rely on.
  static std::string PdfText(const std::string& pdf) {
    return testing_support::RunCommand("/usr/bin/pdftotext -layout '" + pdf + "' -").second;
  }
  // "Pages:" is 6 characters long; stoi skips the blanks after it and stops at the line end.
  // Without that entry the result is -1, which matches no real page count.
  static int PdfPages(const std::string& pdf) {
    const std::string info = testing_support::RunCommand("/usr/bin/pdfinfo '" + pdf + "'").second;
    const std::size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }
};

// Prints number and total on the page itself, so "Banner 1 of 3" on paper also proves that the
// total was known when page one was drawn.
struct BannerFrame : TestFrame {
  std::optional<PrintBanner> GetPrintBanner() override { return PrintBanner{true, 300}; }
  void DrawPrintBanner(CDC* dc, const CRect& page, int number, int count) override {
    const std::u16string text = u"Banner " + win32::Utf8ToUtf16(std::to_string(number)) + u" of " +
                                win32::Utf8ToUtf16(std::to_string(count));
    ::TextOutW(dc->m_hDC, page.left + 100, page.top + 60, text.c_str(), static_cast<int>(text.size()));
  }
};

TEST_F(EditorsPrinting, ThreePageTextBodyPrintsThreePagesWithTheBanner) {
  ui::Driver driver;
  BannerFrame host;
  TextBody body(host);
  std::u16string text;
  // A lone "\r" ends a paragraph in the rich edit control, so this makes 150 numbered paragraphs.
  for (int i = 1; i <= 150; ++i) text += u"Line " + win32::Utf8ToUtf16(std::to_string(i)) + u" of the body\r";
  body.Ctrl().SetWindowText(text.c_str());
  Command(body.View(), ID_FILE_PRINT_DIRECT);
  const auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  // The PDF's own count is held against the view's, and the view's against the fixed 3, so neither
  // can drift alone.
  EXPECT_EQ(PdfPages(pdfs[0]), body.View().m_nPageCount);
  EXPECT_EQ(body.View().m_nPageCount, 3);
  const std::string printed = PdfText(pdfs[0]);
  // First and last banner and line bracket the job: a dropped page at either end loses one of
  // them.
  for (const char* want : {"Banner 1 of 3", "Banner 3 of 3", "Line 1 of the body", "Line 150 of the body"})
    EXPECT_NE(printed.find(want), std::string::npos) << want << "\n" << printed.substr(0, 400);
}

TEST_F(EditorsPrinting, HtmlBodyPrintsWithThePageHeaderAndKeepsTheUsersSetup) {
  const std::u16string setup = u"Software\\Microsoft\\Internet Explorer\\PageSetup";
  // The user's own header is recognisable by "Mine": it must be absent from the paper and still be
  // in the registry afterwards.
  SetString(HKEY_CURRENT_USER, setup, u"Header", u"&wMine");
  SetString(HKEY_CURRENT_USER, setup, u"Footer", u"&d");
  ui::Driver driver;
  TestFrame host;
  HtmlBody body(host);
  std::string html;
  for (int i = 1; i <= 100; ++i) html += "<div>Line " + std::to_string(i) + " of the mail</div>";
  body.View().GetHtmlDocument().InsertAdjacentHtml("beforeEnd", html);
  Command(body.View(), ID_FILE_PRINT_DIRECT);
  const auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string printed = PdfText(pdfs[0]);
  // Only the start of the page header is checked, so the test doesn't depend on how many pages the
  // 100 lines take.
  EXPECT_NE(printed.find("Page 1 of"), std::string::npos) << printed.substr(0, 400);
  EXPECT_EQ(printed.find("Mine"), std::string::npos);
  const htmlhost::PageSetup now = htmlhost::ReadPageSetup();
  EXPECT_EQ(now.header, u"&wMine");
  EXPECT_EQ(now.footer, u"&d");
}

}  // namespace
