// Saving in the fax viewer control, judged by libtiff's tools and Pillow: a G3 fax file saved as
// ".tif" becomes a Group 3 TIFF with the document's pages; a conversion that fails leaves the
// fax file under the name and nothing else behind; annotations are burnt into the saved pages;
// and a save the user declined is never written when the control goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "faxdoc/fax_object.h"
#include "faxview_control_fixture.h"
#include "ui_driver/driver.h"
#include "win32/msgbox.h"

namespace {

namespace fs = std::filesystem;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Files in the root whose name is `name` followed by digits (what a save leaves while it converts).
int LeftoversOf(const fs::path& root, const std::string& name) {
  int n = 0;
  const std::regex pattern(std::regex_replace(name, std::regex("\\."), "\\.") + "[0-9]+");
  for (const auto& entry : fs::directory_iterator(root))
    if (std::regex_match(entry.path().filename().string(), pattern)) ++n;
  return n;
}

// A filled black rectangle on the current page.
CDrawRect* BlackBox(const RECT& r) {
  auto* box = new CDrawRect(r);
  box->pen.lopnColor = box->brush.lbColor = 0;
  return box;
}

TEST_F(FaxviewControlTest, G3FaxSavedAsTifBecomesAGroup3TiffWithTheDocumentsPages) {
  const std::string fax = MakeG3Fax("fax.fg3");
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  Put(faxview::kStrFaxFilename, VT_BSTR, Windows("fax.fg3").c_str());
  CFaxOcxDoc* doc = ctl->GetDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->format, CVL_MSK_FG3);
  ASSERT_EQ(doc->pageCount, 2);
  const std::string faxBytes = Bytes(fax);

  ASSERT_TRUE(CallWith(faxview::kOnSaveDocument, Windows("x.tif").c_str()));
  const auto [rc, info] = testing_support::RunCommand("tiffinfo " + Native("x.tif") + " 2>&1");
  ASSERT_EQ(rc, 0) << "tiffinfo (Debian package libtiff-tools): " << info;
  EXPECT_EQ(Count(info, "TIFF Directory at offset"), 2) << info;
  EXPECT_EQ(Count(info, "Compression Scheme: CCITT Group 3"), 2) << info;
  EXPECT_EQ(doc->format, CVL_MSK_TG3);
  EXPECT_EQ(std::u16string(doc->GetPathName().GetString()), Windows("x.tif"));
  EXPECT_EQ(LeftoversOf(root(), "x.tif"), 0);
  EXPECT_EQ(Bytes(fax), faxBytes) << "the fax file the document came from";

  // Decoded by libtiff, the pages are those the document was made from.
  const auto [rc2, out] = testing_support::RunCommand("tiffcp -c none " + Native("x.tif") + " " + Native("plain.tif") + " 2>&1");
  ASSERT_EQ(rc2, 0) << out;
  const std::string same = testing_support::RunPython(R"(
from PIL import Image, ImageChops
a, b = Image.open(')" + Native("plain.tif") + R"('), Image.open(')" + Native("fax.fg3.src.tif") + R"(')
res = []
for i in range(2):
    a.seek(i); b.seek(i)
    res.append(a.size == b.size and ImageChops.difference(a.convert('L'), b.convert('L')).getbbox() is None)
print(res)
)");
  EXPECT_EQ(same, "[True, True]\n");
}

TEST_F(FaxviewControlTest, SavedAnnotationsAreBurntIntoThePageAndLeaveTheObjectList) {
  MakeG3Fax("fax.fg3");
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  Put(faxview::kStrFaxFilename, VT_BSTR, Windows("fax.fg3").c_str());
  CFaxOcxDoc* doc = ctl->GetDocument();
  ASSERT_NE(doc, nullptr);
  doc->AddObject(BlackBox(RECT{800, 200, 1000, 300}));
  ASSERT_TRUE(Call(faxview::kIsModified));

  ASSERT_TRUE(CallWith(faxview::kOnSaveDocument, Windows("y.tif").c_str()));
  EXPECT_EQ(doc->objects.GetCount(), 0);
  EXPECT_FALSE(Call(faxview::kIsModified));
  const std::string pixels = testing_support::RunPython(R"(
from PIL import Image
im = Image.open(')" + Native("y.tif") + R"(')
out = []
for i in range(im.n_frames):
    im.seek(i)
    p = im.convert('L')
    out.append((p.getpixel((900, 250)), p.getpixel((100, 5)), p.getpixel((1500, 500))))
print(out)
)");
  // The box on the first page only; the bars of both pages stay.
  EXPECT_EQ(pixels, "[(0, 0, 255), (255, 0, 255)]\n");
}

TEST_F(FaxviewControlTest, FailedConversionKeepsTheFaxFileUnderTheNameAndLeavesNothingBehind) {
  const std::string fax = MakeG3Fax("fax.fg3");
  // The header still names two pages, but the coded pages are cut off.
  fs::resize_file(fax, 200);
  const std::string original = Bytes(fax);
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  Put(faxview::kStrFaxFilename, VT_BSTR, Windows("fax.fg3").c_str());
  CFaxOcxDoc* doc = ctl->GetDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->format, CVL_MSK_FG3);

  EXPECT_TRUE(CallWith(faxview::kOnSaveDocument, Windows("z.tif").c_str()));
  EXPECT_EQ(Bytes(fax), original);
  EXPECT_EQ(Bytes(Native("z.tif")), original) << "the fax file under the asked name";
  EXPECT_EQ(LeftoversOf(root(), "z.tif"), 0);
  EXPECT_EQ(doc->format, CVL_MSK_FG3);
}

TEST_F(FaxviewControlTest, SaveACopyAsksForTheNameAndKeepsTheDocumentAndItsAnnotations) {
  ui::Driver driver;
  MakeG3Fax("fax.fg3");
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  Put(faxview::kBEditMode, VT_BOOL, TRUE);
  Put(faxview::kStrFaxFilename, VT_BSTR, Windows("fax.fg3").c_str());
  CFaxOcxDoc* doc = ctl->GetDocument();
  ASSERT_NE(doc, nullptr);
  doc->AddObject(BlackBox(RECT{800, 200, 1000, 300}));
  driver.Advance(CActiveXDocControl::kIdlePeriod);  // the toolbar's buttons take their state
  CToolBarCtrl& bar = ctl->GetFaxFrame()->m_wndToolBar.GetToolBarCtrl();
  CRect button;
  bar.GetItemRect(bar.CommandToIndex(57611), &button);
  const POINT at = ui::Driver::ScreenPoint(bar.m_hWnd, button.CenterPoint());

  // Cancelled: nothing is written.
  int asked = 0;
  driver.ExpectDialog(u"Save As", [&](HWND dialog) {
    ++asked;
    driver.Click(GetDlgItem(dialog, IDCANCEL));
  });
  driver.Click(at);
  EXPECT_EQ(asked, 1);

  // A name typed there: a TIFF copy with the annotation burnt in; the document keeps its file,
  // its annotation and its changes.
  driver.ExpectDialog(u"Save As", [&](HWND dialog) {
    ++asked;
    SetDlgItemTextW(dialog, 0x480, u"");
    ::SetFocus(GetDlgItem(dialog, 0x480));
    driver.Type(Windows("copy.tif"));
    driver.Click(GetDlgItem(dialog, IDOK));
  });
  driver.Advance(1000);  // no double click
  driver.Click(at);
  EXPECT_EQ(asked, 2);
  const auto [rc, info] = testing_support::RunCommand("tiffinfo " + Native("copy.tif") + " 2>&1");
  EXPECT_EQ(rc, 0) << info;
  EXPECT_EQ(Count(info, "Compression Scheme: CCITT Group 3"), 2) << info;
  const std::string pixel = testing_support::RunPython(R"(
from PIL import Image
print(Image.open(')" + Native("copy.tif") + R"(').convert('L').getpixel((900, 250)))
)");
  EXPECT_EQ(pixel, "0\n");
  EXPECT_EQ(std::u16string(doc->GetPathName().GetString()), Windows("fax.fg3"));
  EXPECT_EQ(doc->format, CVL_MSK_FG3);
  EXPECT_EQ(doc->objects.GetCount(), 1);
  EXPECT_TRUE(doc->IsModified());
  doc->SetModifiedFlag(FALSE);
}

TEST_F(FaxviewControlTest, DeclinedSaveIsNeverWrittenWhenTheControlGoes) {
  struct Case {
    const char* what;
    int answer;  // 0: the host never asks
    BOOL canClose;
    bool written;
  } cases[] = {
      {"answered No", IDNO, TRUE, false},
      {"answered Yes", IDYES, TRUE, true},
      {"answered Cancel", IDCANCEL, FALSE, true},
      {"never asked", 0, TRUE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::Driver driver;
    MakeTiff("keep.tif", "-c g4");
    const std::string before = Bytes(Native("keep.tif"));
    CVantorelFaxviewCtrl* ctl = Create();
    ASSERT_NE(ctl, nullptr);
    Put(faxview::kStrFaxFilename, VT_BSTR, Windows("keep.tif").c_str());
    ASSERT_EQ(ctl->GetDocument()->pageCount, 2);
    ctl->GetDocument()->AddObject(BlackBox(RECT{800, 200, 1000, 300}));
    if (c.answer) {
      driver.ExpectMessageBox(c.answer, u"save your changes");
      LONG window = 0;
      BOOL canClose = !c.canClose;
      static const BYTE params[] = VTS_PI4;
      control_.InvokeHelper(faxview::kCanCloseFrame, DISPATCH_METHOD, VT_BOOL, &canClose, params, &window);
      EXPECT_EQ(canClose, c.canClose);
      EXPECT_EQ(driver.MessageBoxes().size(), 1u);
      EXPECT_EQ(Call(faxview::kIsModified), c.answer != IDYES);
    }
    control_.DestroyWindow();
    EXPECT_EQ(Bytes(Native("keep.tif")) != before, c.written);
  }
}

}  // namespace
