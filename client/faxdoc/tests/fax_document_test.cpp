// The fax page document on real TIFF fax files made by libtiff's tiffcp: opening, paging with
// write-back of annotated pages (judged by Pillow), insert and delete, big-endian files and the
// size of new pages.
#include "faxdoc/fax_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "afxctl.h"
#include "cheapcvl/format_codes.h"
#include "faxdoc/fax_view.h"
#include "faxview/settings.h"
#include "richcvl/convert_setup.h"
#include "richcvl/fax_page.h"
#include "testing/python_tool.h"
#include "ui_driver/driver.h"
#include "win32/msgbox.h"
#include "testing/run_command.h"
#include "testing/scratch_path.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fax TIFF of three 1728-pixel pages made by tiffcp from Pillow pictures: page n (from 1) has
// a black bar of n * 10 rows at the top. `options` go to tiffcp (compression, byte order).
std::string MakeFax(const std::string& name, const std::string& options, int dpi = 200, int width = 1728) {
  const std::string out = testing_support::ScratchPath(name + ".tif");
  const std::string stem = testing_support::ScratchPath(name + "-p");
  testing_support::RunPython(R"(
from PIL import Image, ImageDraw
for n in (1, 2, 3):
    im = Image.new('1', ()" + std::to_string(width) + R"(, 400), 1)
    ImageDraw.Draw(im).rectangle([0, 0, 199, n * 10 - 1], fill=0)
    im.save(')" + stem + R"(%d.tif' % n, dpi=()" + std::to_string(dpi) + ", " + std::to_string(dpi) + R"())
)");
  const auto [rc, text] = testing_support::RunCommand("tiffcp " + options + " " + stem + "1.tif " + stem + "2.tif " +
                                                      stem + "3.tif " + out + " 2>&1");
  EXPECT_EQ(rc, 0) << "tiffcp (Debian package libtiff-tools): " << text;
  for (int n = 1; n <= 3; ++n) std::filesystem::remove(stem + std::to_string(n) + ".tif");
  return out;
}

// Pillow's page count and, per page, the rows (from the top) that hold a black pixel in the first
// 400 columns, as "first-last" ranges joined by commas.
std::string Pages(const std::string& path) {
  return testing_support::RunPython(R"(
from PIL import Image
im = Image.open(')" + path + R"(')
out = []
for i in range(im.n_frames):
    im.seek(i)
    p = im.convert('L')
    w, h = p.size
    rows = [y for y in range(h) if min(p.crop((0, y, min(w, 400), y + 1)).getdata()) < 128]
    runs = []
    for y in rows:
        if runs and runs[-1][1] == y - 1:
            runs[-1][1] = y
        else:
            runs.append([y, y])
    out.append('%dx%d:%s' % (w, h, ','.join('%d-%d' % tuple(r) for r in runs) or '-'))
print(' '.join(out))
)");
}

// Pillow's digest of every page's pixels, one per line.
std::string PixelDigests(const std::string& path) {
  return testing_support::RunPython(R"(
import hashlib
from PIL import Image
im = Image.open(')" + path + R"(')
for i in range(im.n_frames):
    im.seek(i)
    print(hashlib.sha1(im.convert('1').tobytes()).hexdigest())
)");
}

class FaxDocumentTest : public ::testing::Test {
 protected:
  void Open(const std::string& path) {
    path_ = path;
    ASSERT_TRUE(doc_.OnOpenDocument(win32::Utf8ToUtf16(path).c_str()));
  }
  void TearDown() override {
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  CFaxDoc doc_;
  std::string path_;
};

TEST_F(FaxDocumentTest, OpensThreePagesAndWritesBackOnlyTheAnnotatedPage) {
  Open(MakeFax("doc-g3", "-c g3"));
  EXPECT_EQ(doc_.format, CVL_MSK_TG3);
  EXPECT_EQ(doc_.pageCount, 3);
  EXPECT_EQ(doc_.pages.GetCount(), 3);
  EXPECT_EQ(doc_.currentPage, 0);
  EXPECT_FALSE(doc_.bigEndianTiff);
  ASSERT_NE(doc_.GetCurrentPageBitmap(), nullptr);
  EXPECT_NE(doc_.GetCurrentPageBitmap()->Image(), nullptr) << "the shown page is decoded";
  EXPECT_EQ(Pages(path_), "1728x400:0-9 1728x400:0-19 1728x400:0-29\n");
  const std::string before = PixelDigests(path_);

  // First and previous do nothing on the first page; an unmodified page is left untouched.
  const std::string bytes = ReadAll(path_);
  doc_.GoFirstPage();
  doc_.GoPreviousPage();
  EXPECT_EQ(doc_.currentPage, 0);
  doc_.GoNextPage();
  EXPECT_EQ(doc_.currentPage, 1);
  EXPECT_EQ(ReadAll(path_), bytes) << "leaving an unmodified page rewrote the file";
  EXPECT_EQ(doc_.pages.GetHead()->Image(), nullptr) << "only the shown page keeps its image";

  // A filled black rectangle on page 2, then a page change.
  auto* box = new CDrawRect(RECT{100, 200, 300, 260});
  box->pen.lopnColor = box->brush.lbColor = RGB(0, 0, 0);
  doc_.AddObject(box);
  EXPECT_TRUE(doc_.IsModified());
  doc_.GoLastPage();
  EXPECT_EQ(doc_.currentPage, 2);
  EXPECT_TRUE(doc_.objects.IsEmpty());
  EXPECT_FALSE(doc_.IsModified());
  EXPECT_EQ(Pages(path_), "1728x400:0-9 1728x400:0-19,200-259 1728x400:0-29\n");
  const std::string judged = testing_support::RunPython(R"(
from PIL import Image
im = Image.open(')" + path_ + R"(')
im.seek(1)
p = im.convert('L')
print(all(v == 0 for v in p.crop((100, 200, 300, 260)).getdata()), p.getpixel((99, 230)), p.getpixel((300, 230)))
)");
  EXPECT_EQ(judged, "True 255 255\n");
  const std::string after = PixelDigests(path_);
  EXPECT_EQ(after.substr(0, 41), before.substr(0, 41)) << "page 1 changed";
  EXPECT_EQ(after.substr(82), before.substr(82)) << "page 3 changed";

  // The rewritten page reads back into its page object.
  doc_.GoPreviousPage();
  ASSERT_NE(doc_.GetCurrentPageBitmap()->Image(), nullptr);
  EXPECT_EQ(doc_.GetPageSize().cx, 1728);
}

TEST_F(FaxDocumentTest, PagesShownTurnedAreStoredUpright) {
  Open(MakeFax("doc-turned", "-c g4"));
  doc_.m_bAutoDelete = FALSE;
  CFaxView view;
  doc_.AddView(&view);
  int black = 2000;  // the bar: 200 x 10
  for (const int rotation : {90, 270, 180}) {
    view.rotation = rotation;
    // A 30 x 20 block in the coordinates of the turned page.
    auto* box = new CDrawRect(RECT{40, 60, 70, 80});
    box->pen.lopnColor = box->brush.lbColor = 0;
    doc_.AddObject(box);
    ASSERT_TRUE(doc_.SavePage(doc_.GetPathName())) << rotation;
    doc_.SetModifiedFlag(FALSE);
    doc_.DeleteObjects();
    black += 600;
    // Shown at a quarter turn, the page is stored upright with its bar where it was; shown at a
    // half turn, it is stored as shown. The block lands where the turn puts it.
    const std::string judged = testing_support::RunPython(R"(
from PIL import Image
p = Image.open(')" + path_ + R"(').convert('L')
print(p.size, sum(1 for v in p.getdata() if v < 128), p.getpixel((5, 5)), p.getpixel((1722, 394)),
      p.getpixel((70, 345)), p.getpixel((1657, 55)))
)");
    // Turned clockwise by 90 the block (40..69, 60..79) is upright columns 60..79, rows 330..359;
    // by 270 columns 1648..1667, rows 40..69.
    const std::string marks = rotation == 90 ? "0 255" : "0 0";
    const std::string bar = rotation == 180 ? "255 0" : "0 255";
    EXPECT_EQ(judged, "(1728, 400) " + std::to_string(black) + " " + bar + " " + marks + "\n") << rotation;
  }
  doc_.RemoveView(&view);
}

TEST_F(FaxDocumentTest, DeletesAndInsertsPages) {
  Open(MakeFax("doc-pages", "-c g3"));
  doc_.GoLastPage();
  ASSERT_TRUE(doc_.DeletePage(2));
  EXPECT_EQ(doc_.pageCount, 2);
  EXPECT_EQ(doc_.currentPage, 1);
  EXPECT_EQ(doc_.pages.GetCount(), 2);
  EXPECT_EQ(Pages(path_), "1728x400:0-9 1728x400:0-19\n");

  ASSERT_TRUE(doc_.InsertPage(0));
  EXPECT_EQ(doc_.pageCount, 3);
  EXPECT_EQ(doc_.currentPage, 0);
  CDrawBitmap* shown = doc_.GetCurrentPageBitmap();
  ASSERT_EQ(shown, doc_.pages.GetHead());
  EXPECT_FALSE(shown->CodedData().empty()) << "the new page reads its data back from the file";
  const SIZE size = doc_.GetPageSize();
  EXPECT_EQ(size.cx, 1728);
  EXPECT_GE(size.cy, 2200);
  const std::string pages = Pages(path_);
  EXPECT_EQ(pages.substr(pages.find(' ')), " 1728x400:0-9 1728x400:0-19\n");
  EXPECT_EQ(pages.substr(pages.find(':'), 2), ":-") << "the inserted page is white";

  EXPECT_FALSE(doc_.DeletePage(3)) << "no such page";
  EXPECT_EQ(doc_.pageCount, 3);

  // A page operation that fails changes neither the file nor the lists.
  std::filesystem::remove(path_);
  EXPECT_FALSE(doc_.InsertPage(1));
  EXPECT_FALSE(doc_.DeletePage(1));
  EXPECT_EQ(doc_.pageCount, 3);
  EXPECT_EQ(doc_.pages.GetCount(), 3);
  EXPECT_EQ(doc_.pageRotations.GetSize(), 3);
}

TEST_F(FaxDocumentTest, BigEndianTiffPagesAndAnnotatesButKeepsItsPages) {
  Open(MakeFax("doc-mm", "-c g3 -B"));
  EXPECT_TRUE(doc_.bigEndianTiff);
  EXPECT_EQ(doc_.pageCount, 3);
  auto* box = new CDrawRect(RECT{10, 300, 50, 340});
  box->brush.lbColor = box->pen.lopnColor = 0;
  doc_.AddObject(box);
  doc_.GoNextPage();
  EXPECT_NE(Pages(path_).find("1728x400:0-9,300-339"), std::string::npos);
  const std::string bytes = ReadAll(path_);
  EXPECT_FALSE(doc_.InsertPage(0));
  EXPECT_FALSE(doc_.DeletePage(0));
  EXPECT_EQ(doc_.pageCount, 3);
  EXPECT_EQ(ReadAll(path_), bytes);
}

TEST_F(FaxDocumentTest, NewPageAtFourHundredDpiOnA4) {
  GetViewerSettings().nPaperFormat = 1;
  Open(MakeFax("doc-400", "-c g4", 400, 3456));
  EXPECT_EQ(doc_.format, CVL_MSK_TG4);
  EXPECT_EQ(doc_.resolution, 400u);
  ASSERT_TRUE(doc_.InsertPage(3));
  EXPECT_EQ(doc_.currentPage, 3);
  const SIZE size = doc_.GetPageSize();
  EXPECT_EQ(size.cx, 3456);
  EXPECT_EQ(size.cy, 4600);
  GetViewerSettings().nPaperFormat = 0;
}

TEST(FaxDocument, KindsThatDoNotPage) {
  const std::string cover = testing_support::ScratchPath("cover.dbl");
  const std::string logo = testing_support::ScratchPath("old.logo");
  std::ofstream(cover, std::ios::binary) << "DBL?rest of an old cover page";
  std::ofstream(logo, std::ios::binary) << "LOGOrest of an old logo";
  CFaxDoc c;
  EXPECT_TRUE(c.OnOpenDocument(win32::Utf8ToUtf16(cover).c_str()));
  EXPECT_EQ(c.format, kFaxKindOldCover);
  EXPECT_FALSE(c.IsModified());
  EXPECT_EQ(c.pageCount, 0);
  std::string native;
  ASSERT_TRUE(win32::MapPath(c.GetPathName().GetString(), native));
  EXPECT_EQ(native, cover);
  CFaxDoc l;
  EXPECT_FALSE(l.OnOpenDocument(win32::Utf8ToUtf16(logo).c_str()));
  EXPECT_FALSE(l.writable);
  std::filesystem::remove(cover);
  std::filesystem::remove(logo);
}

TEST(FaxDocument, PageObjectsReadWhileTheKindIsUnknownCountPages) {
  CMemFile file;
  {
    CTypedPtrList<CObList, CDrawBitmap*> written;
    written.AddTail(new CDrawBitmap({1728, 100}, CVL_COD_G4, 0, 200));
    written.AddTail(new CDrawBitmap({1728, 100}, CVL_COD_G4, 1, 200));
    CArchive ar(&file, CArchive::store);
    written.Serialize(ar);
    ar.Close();
    while (!written.IsEmpty()) delete written.RemoveHead();
  }
  for (const std::uint32_t kind : {kFaxKindUnknown, kFaxKindStationery}) {
    file.SeekToBegin();
    CFaxDoc doc;
    doc.PresetFormat(kind);
    CArchive ar(&file, CArchive::load);
    ar.m_pDocument = &doc;
    doc.pages.Serialize(ar);
    EXPECT_EQ(doc.pages.GetCount(), 2);
    EXPECT_EQ(doc.pageCount, kind == kFaxKindUnknown ? 2 : 0) << kind;
    EXPECT_EQ(doc.pages.GetHead()->document, &doc);
  }
}

TEST(FaxDocument, HoldsTheApplicationAndTheFaxCodersWhileItLives) {
  // Decoding pages takes the G3 and G4 decoders, writing them back the encoders.
  const char* const coders[] = {"g3dec", "g4dec", "g3enc", "g4enc"};
  const LONG locks = AfxOleGetObjectCount();
  std::vector<int> uses;
  for (const char* c : coders) uses.push_back(cvl_PreparedUses(c));
  {
    CFaxDoc first;
    CFaxDoc second;
    EXPECT_EQ(AfxOleGetObjectCount(), locks + 2);
    for (size_t i = 0; i < uses.size(); ++i) EXPECT_EQ(cvl_PreparedUses(coders[i]), uses[i] + 2) << coders[i];
  }
  EXPECT_EQ(AfxOleGetObjectCount(), locks);
  for (size_t i = 0; i < uses.size(); ++i) EXPECT_EQ(cvl_PreparedUses(coders[i]), uses[i]) << coders[i];
}

// A view that records the objects of the updates it is sent.
class RecordingView : public CFaxView {
 public:
  void OnUpdate(CView*, LPARAM, CObject* object) override { updates.push_back(object); }
  std::vector<CObject*> updates;
};

class EmbeddedFaxDoc : public CFaxDoc {
 public:
  using CFaxDoc::OnDeactivateUI;
};

TEST(FaxDocument, EndingInPlaceEditingUpdatesTheServerItems) {
  EmbeddedFaxDoc doc;
  doc.m_bAutoDelete = FALSE;
  RecordingView view;
  doc.AddView(&view);
  COleServerItem* item = doc.GetEmbeddedItem();
  ASSERT_NE(item, nullptr);
  view.updates.clear();
  doc.OnDeactivateUI(TRUE);
  EXPECT_EQ(view.updates, std::vector<CObject*>{item}) << "the embedded item tells its views it changed";
  doc.RemoveView(&view);
}

TEST(FaxDocumentSave, TheSavePromptsAnswersDecideOverTheFile) {
  struct Case {
    int answer;
    BOOL result;
    const char* pageTwo;  // Pillow's black rows of page 2 afterwards
    bool modified;
  };
  const Case cases[] = {
      {IDCANCEL, FALSE, "0-19", true},
      {IDNO, TRUE, "0-19", true},
      {IDYES, TRUE, "0-19,200-259", false},
  };
  for (const Case& c : cases) {
    ui::Driver driver;
    const std::string path = MakeFax("doc-prompt", "-c g4");
    CFaxDoc doc;
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument(win32::Utf8ToUtf16(path).c_str()));
    doc.SetPathName(win32::Utf8ToUtf16(path).c_str(), FALSE);
    // The document shown in a frame: the prompt belongs to the frame.
    CFrameWnd frameWindow;
    CFrameWnd* frame = &frameWindow;
    ASSERT_TRUE(frame->Create(nullptr, u"Fax", WS_OVERLAPPEDWINDOW));
    CCreateContext context;
    context.m_pCurrentDoc = &doc;
    auto* view = new CFaxView;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), frame,
                             AFX_IDW_PANE_FIRST, &context));
    ASSERT_EQ(doc.GetView(), view);
    doc.GoNextPage();
    auto* box = new CDrawRect(RECT{100, 200, 300, 260});
    box->pen.lopnColor = box->brush.lbColor = RGB(0, 0, 0);
    doc.AddObject(box);
    const std::string bytes = ReadAll(path);

    driver.ExpectMessageBox(c.answer, u"Do you want to save your changes?");
    EXPECT_EQ(doc.SaveModified(), c.result) << c.answer;
    ASSERT_EQ(driver.MessageBoxes().size(), 1u);
    const win32::MessageBoxCall& box0 = driver.MessageBoxes()[0];
    EXPECT_EQ(box0.caption, u"Save");
    EXPECT_EQ(box0.owner, frame->GetSafeHwnd());
    EXPECT_EQ(box0.style & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
    EXPECT_EQ(Pages(path), "1728x400:0-9 1728x400:" + std::string(c.pageTwo) + " 1728x400:0-29\n") << c.answer;
    if (c.answer != IDYES) {
      EXPECT_EQ(ReadAll(path), bytes) << c.answer;
    }
    EXPECT_EQ(doc.IsModified() != FALSE, c.modified) << c.answer;
    // Unmodified, nothing is asked.
    if (!c.modified) {
      EXPECT_TRUE(doc.SaveModified());
    }
    frame->DestroyWindow();  // the view deletes itself and leaves the document
    std::filesystem::remove(path);
  }
}

}  // namespace
