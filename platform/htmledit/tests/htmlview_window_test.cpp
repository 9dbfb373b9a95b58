// The HTML views in frame windows as a user sees them: the painted window judged by Pillow against
// the rectangles the layout reports, the caret and selection placed by the mouse, and printing to
// a PDF that poppler's tools read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "afxhtml.h"
#include "htmlhost/print.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "ui_driver/driver.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_print.h"
#include "win32/gdi_snapshot.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_hkey.h"

namespace {

class HtmlViewWindow : public testing_support::RootTest {
 protected:
  // A frame of the given size whose view is of the given class.
  template <class View>
  View* Open(CRuntimeClass* cls, int cx = 520, int cy = 420) {
    CCreateContext context;
    context.m_pNewViewClass = cls;
    EXPECT_TRUE(frame_.Create(nullptr, u"Mail", WS_OVERLAPPEDWINDOW, CRect(0, 0, cx, cy), nullptr, nullptr, 0, &context));
    frame_.InitialUpdateFrame(nullptr, TRUE);
    return dynamic_cast<View*>(frame_.GetActiveView());
  }
  void SetUp() override {
    RootTest::SetUp();
    driver_.emplace();
  }
  void TearDown() override {
    if (frame_.m_hWnd) frame_.DestroyWindow();
    driver_.reset();
    RootTest::TearDown();
  }
  ui::Driver& driver() { return *driver_; }
  std::string Write(const std::string& name, const std::string& text) {
    const auto path = root() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // A 20 x 10 PNG: red left half, blue right half.
  void WritePicture(const std::string& name) {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const win32::ScopedGdiObject bmp(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    auto* px = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < 200; ++i) px[i] = i % 20 < 10 ? 0xFF0000 : 0x0000FF;
    EXPECT_TRUE(SaveBitmapPng(bmp.get(), nullptr, (root() / name).string().c_str()));
  }
  // The client point of a document point of the view.
  static POINT Screen(CHtmlView* view, POINT doc) { return ui::Driver::ScreenPoint(view->m_hWnd, view->DocumentToClient(doc)); }
  static POINT CaretPoint(CHtmlView* view, htmlhost::Node* node, std::size_t offset) {
    RECT rc{};
    EXPECT_TRUE(view->GetLayout().CaretRect({node, offset}, &rc));
    return Screen(view, {rc.left, (rc.top + rc.bottom) / 2});
  }
  std::optional<ui::Driver> driver_;
  CFrameWnd frame_;
};

TEST_F(HtmlViewWindow, ReadOnlyViewPaintsItsInkInsideTheLaidOutBoxes) {
  WritePicture("pic.png");
  const std::string page = Write("mail.htm",
                                 "<html><body><div><font face=Arial size=4>Dear <b>Ann</b>,</font></div>"
                                 "<ul><li>first point</li><li><i>second</i> point</li></ul>"
                                 "<div>A picture <img src=\"pic.png\" width=60> and "
                                 "<a href=\"http://example.org/\">a link</a>.</div><hr>"
                                 "<table><tr><td>left cell</td><td>right <u>cell</u></td></tr></table></body></html>");
  auto* view = Open<CHtmlView>(RUNTIME_CLASS(CHtmlView));
  ASSERT_NE(view, nullptr);
  const std::u16string wide(page.begin(), page.end());
  ASSERT_TRUE(view->Navigate2(wide.c_str()));
  EXPECT_FALSE(view->Navigate2(u"http://127.0.0.1/x.htm"));
  // Read-only: keys move nothing into the document.
  view->SetFocus();
  driver().Type(u"xyz\n");
  EXPECT_EQ(view->GetHtmlDocument().BodyInnerText().find("xyz"), std::string::npos);

  const std::string png = (root() / "view.png").string();
  ASSERT_TRUE(driver().SavePng(view->m_hWnd, png));
  RECT wr{};
  ::GetWindowRect(view->m_hWnd, &wr);
  POINT origin{0, 0};
  ::ClientToScreen(view->m_hWnd, &origin);
  RECT client{};
  ::GetClientRect(view->m_hWnd, &client);
  // The client area in the picture; the view's border lies outside it.
  std::string boxes = "client " + std::to_string(origin.x - wr.left) + " " + std::to_string(origin.y - wr.top) + " " +
                      std::to_string(origin.x - wr.left + client.right) + " " +
                      std::to_string(origin.y - wr.top + client.bottom) + "\n";
  int pictures = 0, markers = 0;
  for (const auto& b : view->GetLayout().Boxes()) {
    const POINT tl = view->DocumentToClient({b.rect.left, b.rect.top});
    const int dx = origin.x - wr.left + tl.x - b.rect.left, dy = origin.y - wr.top + tl.y - b.rect.top;
    const char* kind = b.kind == htmlhost::LayoutBox::Kind::Picture ? "picture" : "box";
    pictures += b.kind == htmlhost::LayoutBox::Kind::Picture;
    markers += b.kind == htmlhost::LayoutBox::Kind::Marker;
    boxes += std::string(kind) + " " + std::to_string(b.rect.left + dx) + " " + std::to_string(b.rect.top + dy) + " " +
             std::to_string(b.rect.right + dx) + " " + std::to_string(b.rect.bottom + dy) + "\n";
  }
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(markers, 2);
  // Pillow: every pixel that is not white lies in a box (one pixel of slack for antialiasing),
  // every box has ink, and the picture is 60 x 30 with its red and blue halves.
  const std::string script = "import sys\nfrom PIL import Image\nim = Image.open('" + png +
                             "').convert('RGB')\n"
                             "boxes = [l.split() for l in sys.stdin if l.strip()]\n"
                             "rects = [(k, int(a), int(b), int(c), int(d)) for k, a, b, c, d in boxes]\n"
                             "_, cl, ct, cr, cb = rects.pop(0)\n"
                             "w, h = im.size\npx = im.load()\nstray = 0\n"
                             "def ink(p): return min(p) < 200\n"
                             "for y in range(ct, cb):\n"
                             "    for x in range(cl, cr):\n"
                             "        if ink(px[x, y]) and not any(l - 1 <= x <= r and t - 1 <= y <= b for _, l, t, r, b in rects):\n"
                             "            stray += 1\n"
                             "print('stray', stray)\n"
                             "empty = [r for r in rects if not any(ink(px[x, y]) for x in range(max(r[1], 0), min(r[3], w)) for y in range(max(r[2], 0), min(r[4], h)))]\n"
                             "print('empty', len(empty))\n"
                             "for k, l, t, r, b in rects:\n"
                             "    if k == 'picture':\n"
                             "        print('picture', r - l, b - t, px[l + 10, t + 15], px[r - 10, t + 15])\n";
  const std::string out = testing_support::RunPython(script, boxes);
  EXPECT_EQ(out, "stray 0\nempty 0\npicture 60 30 (255, 0, 0) (0, 0, 255)\n") << "Pillow needs the Debian package python3-pil";
}

TEST_F(HtmlViewWindow, MouseClickDragAndDoubleClickPlaceCaretAndSelection) {
  auto* view = Open<CHtmlEditView>(RUNTIME_CLASS(CHtmlEditView));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Navigate2(u"about:blank"));
  view->SetDesignMode(TRUE);
  // An empty document in design mode shows its caret at the start, and is not modified by it.
  RECT start{};
  EXPECT_TRUE(view->GetLayout().CaretRect(view->GetEditor().Caret(), &start));
  EXPECT_EQ(start.left, 8);
  EXPECT_FALSE(view->GetHtmlDocument().Dirty());
  ASSERT_TRUE(view->GetHtmlDocument().InsertAdjacentHtml("beforeEnd", "<div>Hello world</div><div>second line here</div>"));
  htmlhost::Node& body = view->GetHtmlDocument().Body();
  htmlhost::Node* first = body.children[body.children.size() - 2]->children[0].get();
  htmlhost::Node* second = body.children.back()->children[0].get();
  RECT top{};
  ASSERT_TRUE(view->GetLayout().CaretRect({first, 0}, &top));
  EXPECT_EQ(top.top, 8);  // the caret's empty text before the new blocks takes no line

  // A click between "Hell" and "o": the next letter lands there.
  driver().Click(CaretPoint(view, first, 4));
  driver().Type(u"X");
  EXPECT_EQ(first->text, "HellXo world");
  driver().Advance(2000);
  // A drag over "second" selects it.
  driver().Drag(CaretPoint(view, second, 0), {ui::Driver::DragTo(CaretPoint(view, second, 3)),
                                             ui::Driver::DragTo(CaretPoint(view, second, 6))});
  EXPECT_EQ(view->GetEditor().SelectionText(), "second");
  driver().Advance(2000);
  // A double-click inside "world" selects the word; typing replaces it.
  driver().DoubleClick(CaretPoint(view, first, 9));
  EXPECT_EQ(view->GetEditor().SelectionText(), "world");
  driver().Type(u"Ann");
  EXPECT_EQ(first->text, "HellXo Ann");
  ASSERT_TRUE(driver().SavePng(frame_.m_hWnd, (root() / "edit.png").string()));
}

TEST_F(HtmlViewWindow, LongBodyScrollsToKeepTheCaretInView) {
  auto* view = Open<CHtmlEditView>(RUNTIME_CLASS(CHtmlEditView), 400, 200);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Navigate2(u"about:blank"));
  view->SetDesignMode(TRUE);
  view->SetFocus();
  for (int i = 0; i < 30; ++i) driver().Type(u"line\n");
  EXPECT_GT(view->GetScrollPosition().y, 0);  // the caret went below the window and it followed
  RECT caret{}, client{};
  ASSERT_TRUE(view->GetLayout().CaretRect(view->GetEditor().Caret(), &caret));
  view->GetClientRect(&client);
  const POINT top = view->DocumentToClient({caret.left, caret.top});
  EXPECT_GE(top.y, 0);
  EXPECT_LE(top.y + (caret.bottom - caret.top), client.bottom);
  // Page Up moves the caret and the view up by about the window's height, Page Down back.
  const long bottom = view->GetScrollPosition().y;
  driver().Press(VK_PRIOR);
  RECT paged{};
  ASSERT_TRUE(view->GetLayout().CaretRect(view->GetEditor().Caret(), &paged));
  EXPECT_LT(paged.top, caret.top - client.bottom / 2);
  EXPECT_LT(view->GetScrollPosition().y, bottom);
  driver().Press(VK_NEXT);
  EXPECT_EQ(view->GetScrollPosition().y, bottom);

  driver().Wheel(WHEEL_DELTA * 100, view->m_hWnd);
  EXPECT_EQ(view->GetScrollPosition().y, 0);
  // A drag past the bottom edge scrolls on and selects what comes into view.
  htmlhost::Node* firstLine = view->GetHtmlDocument().Body().children[0]->children[0].get();
  const POINT below = ui::Driver::ScreenPoint(view->m_hWnd, {40, client.bottom + 60});
  // (The waits let the press take the capture before the pointer leaves the window.)
  driver().Drag(CaretPoint(view, firstLine, 0), {ui::Driver::DragWait(10), ui::Driver::DragTo(below), ui::Driver::DragWait(10),
                                                 ui::Driver::DragTo(below), ui::Driver::DragWait(10), ui::Driver::DragTo(below)});
  EXPECT_GT(view->GetScrollPosition().y, 0);
  const std::string swept = view->GetEditor().SelectionText();
  EXPECT_GT(std::count(swept.begin(), swept.end(), '\n'), client.bottom / 20) << swept;

  // Down and Up go by laid-out lines, also inside one wrapped block.
  ASSERT_TRUE(view->Navigate2(u"about:blank"));
  view->GetHtmlDocument().InsertAdjacentHtml("beforeEnd", "<div>" + std::string(20, 'w') + " " + std::string(20, 'v') + "</div>");
  htmlhost::Node* text = view->GetHtmlDocument().Body().children.back()->children[0].get();
  driver().Click(CaretPoint(view, text, 2));
  driver().Keys("Down");
  EXPECT_EQ(view->GetEditor().Caret().node, text);
  EXPECT_GT(view->GetEditor().Caret().offset, 20u);
  driver().Keys("Up");
  EXPECT_EQ(view->GetEditor().Caret().offset, 2u);
}

class HtmlViewPrinting : public HtmlViewWindow {
 protected:
  void SetUp() override {
    HtmlViewWindow::SetUp();
    // The default printer writes its documents into the test's root.
    WCHAR printer[64] = {};
    DWORD size = 64;
    ASSERT_TRUE(GetDefaultPrinterW(printer, &size));
    const std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + std::u16string(printer);
    const std::string dir = root().string();
    SetString(HKEY_LOCAL_MACHINE, key, u"Directory", std::u16string(dir.begin(), dir.end()));
  }
  static void SetString(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& value) {
    win32::ScopedHKey key;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr), ERROR_SUCCESS);
    RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  }
  // A picture and 140 lines: three A4 pages.
  void LoadLongMail(CHtmlView* view) {
    WritePicture("pic.png");
    std::string body = "<div><img src=\"" + (root() / "pic.png").string() + "\" width=60></div>";
    for (int i = 1; i <= 140; ++i) body += "<div>Line " + std::to_string(i) + " of the long mail</div>";
    ASSERT_TRUE(view->Navigate2(u"about:blank"));
    view->GetHtmlDocument().InsertAdjacentHtml("beforeEnd", body);
  }
  std::vector<std::string> Pdfs() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(root()))
      if (entry.path().extension() == ".pdf") out.push_back(entry.path().string());
    return out;
  }
};

TEST_F(HtmlViewPrinting, ThreePageBodyPrintsWithThePageSetupHeader) {
  if (!std::filesystem::exists("/usr/bin/pdfinfo") || !std::filesystem::exists("/usr/bin/pdftotext"))
    FAIL() << "pdfinfo/pdftotext missing: install the Debian package poppler-utils";
  const std::u16string setup = u"Software\\Microsoft\\Internet Explorer\\PageSetup";
  SetString(HKEY_CURRENT_USER, setup, u"Header", u"&b Page &p of &P");
  SetString(HKEY_CURRENT_USER, setup, u"Footer", u"");
  auto* view = Open<CHtmlEditView>(RUNTIME_CLASS(CHtmlEditView));
  ASSERT_NE(view, nullptr);
  LoadLongMail(view);

  // The dialog cancelled: nothing printed.
  driver().ExpectDialog(u"Print", [&](HWND dlg) { driver().Click(GetDlgItem(dlg, IDCANCEL)); });
  EXPECT_EQ(view->ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_PROMPTUSER), htmlhost::OLECMDERR_E_CANCELED);
  EXPECT_TRUE(Pdfs().empty());

  VARIANT wait{};
  wait.vt = VT_I2;
  wait.iVal = PRINT_WAITFORCOMPLETION;
  ASSERT_EQ(view->ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_DONTPROMPTUSER, &wait, nullptr), S_OK);
  auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_NE(testing_support::RunCommand("/usr/bin/pdfinfo '" + pdfs[0] + "'").second.find("Pages:           3"),
            std::string::npos);
  const std::string text = testing_support::RunCommand("/usr/bin/pdftotext -layout '" + pdfs[0] + "' -").second;
  for (const char* want : {"Line 1 of the long mail", "Line 140 of the long mail", "Page 1 of 3", "Page 3 of 3"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text.substr(0, 600);
  const std::string images = testing_support::RunCommand("/usr/bin/pdfimages -list '" + pdfs[0] + "'").second;
  EXPECT_NE(images.find("\n   1 "), std::string::npos) << images;  // the picture, on page 1
  // Each page ends before a line that would not fit: no line is cut or lost.
  for (int i = 1; i <= 140; ++i)
    EXPECT_NE(text.find("Line " + std::to_string(i) + " of"), std::string::npos) << i;

  // With the dialog answered OK, the document again.
  std::filesystem::remove(pdfs[0]);
  driver().ExpectDialog(u"Print", [&](HWND dlg) { driver().Click(GetDlgItem(dlg, IDOK)); });
  frame_.SendMessage(WM_COMMAND, ID_FILE_PRINT);
  EXPECT_EQ(Pdfs().size(), 1u);

  // Printing read the page setup and left it as it was.
  const auto setupNow = htmlhost::ReadPageSetup();
  EXPECT_EQ(setupNow.header, u"&b Page &p of &P");
  EXPECT_EQ(setupNow.footer, u"");
  EXPECT_EQ(view->ExecWB(OLECMDID_PAGESETUP, OLECMDEXECOPT_DODEFAULT), htmlhost::OLECMDERR_E_NOTSUPPORTED);
}

// A view that prints through the class library's own print loop.
class LoopPrintView : public CHtmlEditView {
  DECLARE_DYNCREATE(LoopPrintView)
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(LoopPrintView, CHtmlEditView)
BEGIN_MESSAGE_MAP(LoopPrintView, CHtmlEditView)
  ON_COMMAND(ID_FILE_PRINT_DIRECT, CView::OnFilePrint)
END_MESSAGE_MAP()

TEST_F(HtmlViewPrinting, TheViewsOwnPrintLoopPrintsTheSamePages) {
  const std::u16string setup = u"Software\\Microsoft\\Internet Explorer\\PageSetup";
  SetString(HKEY_CURRENT_USER, setup, u"Header", u"&w&b&p/&P");
  auto* view = Open<LoopPrintView>(RUNTIME_CLASS(LoopPrintView));
  ASSERT_NE(view, nullptr);
  LoadLongMail(view);
  frame_.SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT);
  const auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_NE(testing_support::RunCommand("/usr/bin/pdfinfo '" + pdfs[0] + "'").second.find("Pages:           3"),
            std::string::npos);
  const std::string text = testing_support::RunCommand("/usr/bin/pdftotext -layout '" + pdfs[0] + "' -").second;
  for (const char* want : {"about:blank", "2/3", "Line 140 of the long mail"})
    EXPECT_NE(text.find(want), std::string::npos) << want;
}

}  // namespace
