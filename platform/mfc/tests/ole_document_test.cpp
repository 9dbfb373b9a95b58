// OLE documents: a compound-file document with a drawing object and a picture saves into a file
// that olefile lists, reloads and draws the same (compared with Pillow), and saves again; items
// in place over their rectangle; the paste-special, insert-object and busy dialogs answered by
// the UI driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "afxole.h"
#include "data/app_sample_res.h"
#include "afxview_.h"
#include "mfc_test_util.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/clipboard.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_snapshot.h"
#include "win32/globalmem.h"
#include "win32/listbox.h"
#include "win32/path_map.h"
#include "win32/scoped_gdi.h"

namespace {

// An item that keeps its rectangle in the document.
class CPlacedItem : public COleClientItem {
  // Serial support lets the archive recreate items by class when a document loads, which is also
  // why the constructor's document argument needs a default.
  DECLARE_SERIAL(CPlacedItem)

 public:
  explicit CPlacedItem(COleDocument* doc = nullptr) : COleClientItem(doc) {}
  // The base part goes first and the four coordinates follow, in the same order for storing and
  // loading. Changing one branch without the other would shift whatever the archive reads next.
  void Serialize(CArchive& ar) override {
    COleClientItem::Serialize(ar);
    if (ar.IsStoring())
      ar << m_rect.left << m_rect.top << m_rect.right << m_rect.bottom;
    else
      ar >> m_rect.left >> m_rect.top >> m_rect.right >> m_rect.bottom;
  }
  CRect m_rect{0, 0, 0, 0};
  // Notification codes in order of arrival; the in-place test clears it before activating and then
  // looks at what came first.
  std::vector<int> changes;

 protected:
  void OnGetItemPosition(CRect& r) override { r = m_rect; }
  void OnChange(OLE_NOTIFICATION code, DWORD param) override {
    changes.push_back(code);
    COleClientItem::OnChange(code, param);
  }
};
IMPLEMENT_SERIAL(CPlacedItem, COleClientItem, 1)

class CItemDoc : public COleDocument {
 public:
  // Compound files are on by default here, so items get storages of their own; the failure test
  // turns this off again to provoke a refused save.
  CItemDoc() { EnableCompoundFile(); }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar << static_cast<DWORD>(0x56444F43);
    else {
      // The tag stands before the base class's data, so a file with another tag throws before any
      // item is read.
      DWORD tag = 0;
      ar >> tag;
      if (tag != 0x56444F43) AfxThrowArchiveException(CArchiveException::badIndex);
    }
    COleDocument::Serialize(ar);
  }
  // Collects the items in the document's own order, which the tests rely on when they index the
  // result. The cast is unchecked: it holds because the tests add nothing but CPlacedItem objects
  // to a CItemDoc.
  std::vector<CPlacedItem*> Items() {
    std::vector<CPlacedItem*> out;
    POSITION pos = GetStartPosition();
    while (COleClientItem* item = GetNextClientItem(pos)) out.push_back(static_cast<CPlacedItem*>(item));
    return out;
  }
  // Draws every item into a white bitmap saved as PNG at the Windows path.
  void DrawTo(const std::string& png) {
    BITMAPINFO bmi{};
    // The negative height makes row 0 the top row. 280 x 120 leaves a margin around the rectangles
    // used by the save test, whose right edge is 260 and bottom edge 106, so a pixel at x = 270
    // must stay white.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 280, -120, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    CDC dc;
    dc.Attach(CreateCompatibleDC(nullptr));
    const win32::ScopedGdiObject bmp(CreateDIBSection(dc.GetSafeHdc(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
    {
      // The inner scope ends the selection before the bitmap is saved, as a bitmap should not be
      // read out while it is still selected into a device context.
      const win32::ScopedSelectObject with_bmp(dc.GetSafeHdc(), bmp.get());
      PatBlt(dc.GetSafeHdc(), 0, 0, 280, 120, WHITENESS);
      for (CPlacedItem* item : Items()) EXPECT_TRUE(item->Draw(&dc, &item->m_rect));
    }
    EXPECT_TRUE(SaveBitmapPng(bmp.get(), nullptr, png.c_str()));
  }
};

// A picture file: red left half, blue right half.
void WritePicture(const char* path) {
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const win32::ScopedGdiObject bmp(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  auto* px = static_cast<std::uint32_t*>(bits);
  // The 32 pixels are 4 rows of 8, so i % 8 is the column: columns 0 to 3 are red and 4 to 7 blue.
  // Pixels here are 0xRRGGBB, the reverse of a COLORREF's byte order.
  for (int i = 0; i < 32; ++i) px[i] = (i % 8) < 4 ? 0xFF0000u : 0x0000FFu;
  ASSERT_TRUE(SaveBitmapPng(bmp.get(), nullptr, path));
}

// Sets the object's text through its data interface, as an outside program would, without
// activating it. An ASSERT here leaves only this helper, so the calling test carries on after such
// a failure.
void SetObjectText(COleClientItem* item, const std::u16string& text) {
  IDataObject* data = nullptr;
  ASSERT_EQ(item->GetOleObject()->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
  // Room for the terminator is included: "Fax" needs (3 + 1) * 2 = 8 bytes.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
  std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * 2);
  GlobalUnlock(h);
  FORMATETC fe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = h;
  // TRUE passes ownership of the medium to the object when the call succeeds, so the memory is not
  // freed here.
  EXPECT_EQ(data->SetData(&fe, &m, TRUE), S_OK);
  data->Release();
}

std::string Native(const char16_t* path) {
  std::string native;
  EXPECT_TRUE(win32::MapPath(path, native));
  return native;
}

// Gives each test a fresh fixture root with OLE running and the drawing object's class registered.
// TearDown undoes this in reverse, with OLE still initialized while the class is unregistered.
class OleDocTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(AfxOleInit());
    ASSERT_EQ(com::RegisterDrawingObjectServer(), S_OK);
  }
  void TearDown() override {
    com::UnregisterDrawingObjectServer();
    OleUninitialize();
    RootTest::TearDown();
  }
};

// Draws the same document three times: as built, after loading it, and after loading a copy that
// was saved by the loaded document. Equal pictures show that neither a load nor a save of objects
// that are not running loses anything visible.
TEST_F(OleDocTest, TwoItemsSaveIntoACompoundFileAndReloadDrawingTheSame) {
  const std::string picture = Native(u"C:\\pic.png");
  WritePicture(picture.c_str());
  const std::string before = Native(u"C:\\before.png"), after = Native(u"C:\\after.png"),
                    again = Native(u"C:\\again.png");
  {
    CItemDoc doc;
    // The document lives on the stack, so the framework must not delete it when it closes.
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnNewDocument());
    // Items are allocated with new and handed to their document, which owns them from then on; the
    // test does not delete them.
    auto* drawing = new CPlacedItem(&doc);
    ASSERT_TRUE(drawing->CreateNewItem(com::CLSID_DrawingObject));
    drawing->m_rect = CRect(10, 10, 202, 106);
    SetObjectText(drawing, u"Fax");
    auto* pic = new CPlacedItem(&doc);
    ASSERT_TRUE(pic->CreateFromFile(u"C:\\pic.png"));
    // The target is 40 x 20 for an 8 x 4 picture, a scale of 5. Red therefore fills x from 220 to
    // 239 and blue from 240 to 259, which the pixel checks at 225 and 255 use.
    pic->m_rect = CRect(220, 10, 260, 30);
    EXPECT_EQ(pic->GetType(), OT_STATIC);
    EXPECT_EQ(drawing->GetType(), OT_EMBEDDED);
    EXPECT_TRUE(doc.IsModified());
    doc.DrawTo(before);
    ASSERT_TRUE(doc.OnSaveDocument(u"C:\\doc.vdo"));
    EXPECT_FALSE(doc.IsModified());
  }
  // Lists the saved file with an independent reader. The embedded object has both its own Contents
  // and a presentation stream, while the static picture has just the presentation; the top-level
  // Contents belongs to the document itself.
  EXPECT_EQ(testing_support::RunPython(R"PY(
import sys, olefile
ole = olefile.OleFileIO(sys.stdin.read().strip())
for e in sorted(ole.listdir(streams=True, storages=True)):
    p = "/".join(e)
    print(repr(p), "stream" if ole.get_type(p) == olefile.STGTY_STREAM else ole.getclsid(p))
)PY",
                                         Native(u"C:\\doc.vdo")),
            "'Contents' stream\n"
            "'Embedding 1' 5B1D7A40-7C2E-4F61-9A14-3E62D0117A01\n"
            "'Embedding 1/\\x02OlePres000' stream\n"
            "'Embedding 1/Contents' stream\n"
            "'Embedding 2' 00000316-0000-0000-C000-000000000046\n"
            "'Embedding 2/\\x02OlePres000' stream\n");

  {
    CItemDoc doc;
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument(u"C:\\doc.vdo"));
    ASSERT_EQ(doc.Items().size(), 2u);
    // Checks the second item because its rectangle differs from the default, which proves both the
    // item order and the extra fields written by CPlacedItem::Serialize.
    EXPECT_EQ(doc.Items()[1]->m_rect, CRect(220, 10, 260, 30));
    // Loading alone must not start the object.
    EXPECT_FALSE(doc.Items()[0]->IsRunning());
    doc.DrawTo(after);
    // Saved again over itself (the objects not running), then opened once more.
    ASSERT_TRUE(doc.OnSaveDocument(u"C:\\doc.vdo"));
  }
  {
    CItemDoc doc;
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument(u"C:\\doc.vdo"));
    ASSERT_EQ(doc.Items().size(), 2u);
    doc.DrawTo(again);
  }
  // The three paths arrive one per line. An empty bounding box of the difference means two
  // pictures match in every pixel; the samples then make sure the pictures are not merely equally
  // blank: inside the drawing, in the red half, in the blue half and on the white margin.
  EXPECT_EQ(testing_support::RunPython(R"PY(
import sys
from PIL import Image, ImageChops
a, b, c = [Image.open(p).convert("RGB") for p in sys.stdin.read().split("\n")[:3]]
same = ImageChops.difference(a, b).getbbox() is None and ImageChops.difference(a, c).getbbox() is None
print(same, a.getpixel((20, 20)), a.getpixel((225, 20)), a.getpixel((255, 20)), a.getpixel((270, 20)))
)PY",
                                         before + "\n" + after + "\n" + again),
            "True (255, 236, 160) (255, 0, 0) (0, 0, 255) (255, 255, 255)\n");
}

TEST_F(OleDocTest, FailuresLeaveTheDocumentAndTheFileAsTheyWere) {
  CItemDoc doc;
  doc.m_bAutoDelete = FALSE;
  ui::Driver ui;
  // The answer is queued before the call that shows the box, because the box is modal and the call
  // does not return until somebody closes it.
  ui.ExpectMessageBox(IDOK);
  ASSERT_TRUE(mfc_test::WriteWindowsFile(u"C:\\bad.vdo", "not a compound file"));
  EXPECT_FALSE(doc.OnOpenDocument(u"C:\\bad.vdo"));
  EXPECT_TRUE(doc.Items().empty());

  // Objects cannot go into a plain file: the save fails and the old file stays.
  CItemDoc plain;
  plain.m_bAutoDelete = FALSE;
  plain.EnableCompoundFile(FALSE);
  ASSERT_TRUE(plain.OnNewDocument());
  auto* item = new CPlacedItem(&plain);
  ASSERT_TRUE(item->CreateNewItem(com::CLSID_DrawingObject));
  ui.ExpectMessageBox(IDOK);
  // Saves over the file left by the first half of the test, so the comparison of its bytes
  // afterwards shows whether the refused save touched it.
  EXPECT_FALSE(plain.OnSaveDocument(u"C:\\bad.vdo"));
  EXPECT_EQ(mfc_test::WindowsFileBytes(u"C:\\bad.vdo"), "not a compound file");
}

TEST_F(OleDocTest, PasteSpecialListsTheClipboardsFormatsAndPastesTheChosenOne) {
  // A picture and some text on the clipboard.
  auto* source = new COleDataSource;
  // A header followed by 4 bytes for each of 4 x 2 pixels: 40 + 32 = 72 bytes. The 32 reappears
  // below as the header's image size.
  const std::size_t dibSize = sizeof(BITMAPINFOHEADER) + 4 * 4 * 2;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, dibSize);
  auto* p = static_cast<BYTE*>(GlobalLock(dib));
  // 3780 pixels per metre is about 96 per inch, the resolution that the extent check further down
  // counts with.
  BITMAPINFOHEADER bih{sizeof bih, 4, 2, 1, 32, BI_RGB, 32, 3780, 3780, 0, 0};
  std::memcpy(p, &bih, sizeof bih);
  for (int i = 0; i < 8; ++i) reinterpret_cast<std::uint32_t*>(p + sizeof bih)[i] = 0x00C000u;
  GlobalUnlock(dib);
  // The data source takes the handle over, so it is not freed here; the same goes for the text
  // below.
  source->CacheGlobalData(CF_DIB, dib);
  // Three letters and the terminator at 2 bytes each make 8.
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 8);
  std::memcpy(GlobalLock(text), u"abc", 8);
  GlobalUnlock(text);
  source->CacheGlobalData(CF_UNICODETEXT, text);
  // From here the clipboard keeps the source alive, which is why it was allocated with new and is
  // not deleted by the test.
  source->SetClipboard();

  CItemDoc doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnNewDocument());
  ui::Driver ui;
  std::vector<std::u16string> listed;
  // Builds a dialog handler that records the listed formats, picks the given row and presses OK.
  // The row is captured by value because the handler runs later, inside DoModal, when this
  // function's parameter is gone; the list and the driver outlive it and are captured by
  // reference.
  auto answer = [&](int choose) {
    return [&, choose](HWND dlg) {
      HWND list = GetDlgItem(dlg, COlePasteSpecialDialog::IDC_FORMATS);
      // Both dialogs share this list, so the first one's rows are dropped before the second's are
      // added.
      listed.clear();
      const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        WCHAR buf[80] = {};
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
        listed.push_back(buf);
      }
      SendMessageW(list, LB_SETCURSEL, choose, 0);
      EXPECT_TRUE(ui.SavePng(dlg, Native(u"C:\\paste_special.png")));
      ui.Click(GetDlgItem(dlg, IDOK));
    };
  };
  COlePasteSpecialDialog dlg;
  // Adding a format only offers it: the dialog lists those the clipboard can supply. Here that
  // leaves the bitmap and the text, in the order they were added.
  dlg.AddStandardFormats();
  dlg.AddFormat(CF_UNICODETEXT, TYMED_HGLOBAL, u"Unformatted Text");
  ui.ExpectDialog(u"Paste Special", answer(0));
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Device Independent Bitmap", u"Unformatted Text"}));
  EXPECT_EQ(dlg.GetSelectedFormat(), CF_DIB);
  EXPECT_EQ(dlg.GetSelectionType(), static_cast<UINT>(COlePasteSpecialDialog::pasteStatic));
  auto* item = new CPlacedItem(&doc);
  ASSERT_TRUE(dlg.CreateItem(item));
  EXPECT_EQ(item->GetType(), OT_STATIC);
  SIZE extent{};
  ASSERT_TRUE(item->GetExtent(&extent));
  // The extent is in hundredths of a millimetre, 2540 to the inch: 4 pixels at 96 per inch give
  // 10160 / 96 = 105 in whole numbers.
  EXPECT_EQ(extent.cx, 4 * 2540 / 96);

  COlePasteSpecialDialog textDlg;
  textDlg.AddStandardFormats();
  textDlg.AddFormat(CF_UNICODETEXT, TYMED_HGLOBAL, u"Unformatted Text");
  ui.ExpectDialog(u"Paste Special", answer(1));
  ASSERT_EQ(textDlg.DoModal(), IDOK);
  // Plain text cannot become an OLE item, so the selection is reported as one the application must
  // paste itself, and CreateItem refuses it.
  EXPECT_EQ(textDlg.GetSelectionType(), static_cast<UINT>(COlePasteSpecialDialog::pasteOther));
  auto* none = new CPlacedItem(&doc);
  EXPECT_FALSE(textDlg.CreateItem(none));
  // The refused item was already attached to the document by its constructor, so it is removed
  // explicitly.
  none->Delete();
  // Empties the clipboard, which lets go of the data source while OLE is still initialized.
  OleSetClipboard(nullptr);
}

TEST_F(OleDocTest, InsertObjectListsInsertableClassesAndBusyDialogAnswers) {
  CItemDoc doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnNewDocument());
  ui::Driver ui;
  COleInsertDialog insert;
  std::u16string first;
  // Reads the first row and presses OK without selecting anything, so the test depends on the
  // dialog starting with its first row selected.
  ui.ExpectDialog(u"Insert Object", [&](HWND dlg) {
    HWND list = GetDlgItem(dlg, COleInsertDialog::IDC_TYPES);
    WCHAR buf[80] = {};
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
    first = buf;
    ui.Click(GetDlgItem(dlg, IDOK));
  });
  ASSERT_EQ(insert.DoModal(), IDOK);
  EXPECT_EQ(first, u"Veldra Drawing Object");
  EXPECT_EQ(insert.GetSelectionType(), static_cast<UINT>(COleInsertDialog::createNewItem));
  auto* item = new CPlacedItem(&doc);
  ASSERT_TRUE(insert.CreateItem(item));
  CLSID clsid{};
  item->GetClassID(&clsid);
  EXPECT_EQ(clsid, com::CLSID_DrawingObject);
  EXPECT_EQ(item->GetUserType(USERCLASSTYPE_SHORT), CString(u"Drawing"));

  COleBusyDialog busy;
  ui.ExpectDialog(u"Server Busy", [&](HWND dlg) { ui.Click(GetDlgItem(dlg, COleBusyDialog::IDC_RETRY)); });
  // Retry closes the dialog with IDOK, so the return value alone does not tell which answer was
  // given; the selection type does.
  ASSERT_EQ(busy.DoModal(), IDOK);
  EXPECT_EQ(busy.GetSelectionType(), static_cast<UINT>(COleBusyDialog::retry));
}

// A server document whose embedded item is a green box of 1 x 0.5 inch.
class CBoxItem : public COleServerItem {
 public:
  explicit CBoxItem(COleDocument* doc) : COleServerItem(doc) {}
  BOOL OnDraw(CDC* pDC, CSize& rSize) override {
    // The size is reported in hundredths of a millimetre while the box is drawn in pixels: 2540 x
    // 1270 is 1 x 0.5 inch, or 96 x 48 pixels at 96 per inch, so the box fills the whole extent.
    rSize = CSize(2540, 1270);
    RECT r{0, 0, 96, 48};
    // The temporary brush lives until the end of the full statement, so it is still valid during
    // FillRect and is deleted right after it.
    FillRect(pDC->GetSafeHdc(), &r, win32::ScopedGdiObject(CreateSolidBrush(RGB(0, 160, 0))).get());
    return TRUE;
  }
};
class CBoxDoc : public COleServerDoc {
 protected:
  COleServerItem* OnGetEmbeddedItem() override { return new CBoxItem(this); }
};

// The colour the item shows near its lower left corner, drawn 40 x 20.
COLORREF FillOf(CPlacedItem* item) {
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  CDC dc;
  dc.Attach(CreateCompatibleDC(nullptr));
  const win32::ScopedGdiObject bmp(CreateDIBSection(dc.GetSafeHdc(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  const win32::ScopedSelectObject with_bmp(dc.GetSafeHdc(), bmp.get());
  PatBlt(dc.GetSafeHdc(), 0, 0, 40, 20, WHITENESS);
  CRect r(0, 0, 40, 20);
  EXPECT_TRUE(item->Draw(&dc, &r));
  // Row 16, column 6 of a top-down bitmap 40 pixels wide: index 16 * 40 + 6 = 646.
  const std::uint32_t v = static_cast<std::uint32_t*>(bits)[16 * 40 + 6];
  // The pixel holds red in bits 16 to 23 but a COLORREF wants it lowest, so the channels are
  // picked apart and repacked: 0xFFECA0 becomes RGB(255, 236, 160).
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

TEST_F(OleDocTest, ServerItemsAndClientItemsTravelThroughTheClipboard) {
  CBoxDoc server;
  server.m_bAutoDelete = FALSE;
  COleServerItem* box = server.GetEmbeddedItem();
  ASSERT_NE(box, nullptr);
  // A second request must return the item made by the first, so the factory method above is not
  // called again for it.
  EXPECT_EQ(server.GetEmbeddedItem(), box);
  CSize extent;
  ASSERT_TRUE(box->OnGetExtent(DVASPECT_CONTENT, extent));
  EXPECT_EQ(extent, CSize(2540, 1270));
  box->CopyToClipboard();
  EXPECT_TRUE(COleClientItem::CanPaste());

  CItemDoc doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnNewDocument());
  auto* pasted = new CPlacedItem(&doc);
  ASSERT_TRUE(pasted->CreateFromClipboard());
  // What the server item leaves on the clipboard comes back as a picture, not as an object that
  // can be run.
  EXPECT_EQ(pasted->GetType(), OT_STATIC);
  EXPECT_EQ(FillOf(pasted), RGB(0, 160, 0));

  // A drawing object copied and pasted is the object again, and other readers find its picture.
  auto* drawing = new CPlacedItem(&doc);
  ASSERT_TRUE(drawing->CreateNewItem(com::CLSID_DrawingObject));
  SetObjectText(drawing, u"Copy me");
  drawing->CopyToClipboard();
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  CloseClipboard();
  auto* copy = new CPlacedItem(&doc);
  ASSERT_TRUE(copy->CreateFromClipboard());
  CLSID clsid{};
  copy->GetClassID(&clsid);
  EXPECT_EQ(clsid, com::CLSID_DrawingObject);
  EXPECT_EQ(FillOf(copy), RGB(255, 236, 160));
  auto* clone = new CPlacedItem(&doc);
  // Cloning copies item to item and does not go through the clipboard, so it is checked apart from
  // the paste.
  ASSERT_TRUE(clone->CreateCloneFrom(drawing));
  EXPECT_EQ(FillOf(clone), RGB(255, 236, 160));
  OleSetClipboard(nullptr);
}

TEST_F(OleDocTest, ObjectOnAFlushedClipboardPastesSpecialAsTheObject) {
  CItemDoc doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnNewDocument());
  auto* drawing = new CPlacedItem(&doc);
  ASSERT_TRUE(drawing->CreateNewItem(com::CLSID_DrawingObject));
  SetObjectText(drawing, u"Pasted");
  drawing->CopyToClipboard();
  // Flushed, the clipboard holds only global memory, as when the copying program has gone.
  ASSERT_EQ(OleFlushClipboard(), S_OK);

  ui::Driver ui;
  std::vector<std::u16string> listed;
  COlePasteSpecialDialog dlg;
  dlg.AddStandardFormats();
  // Records the rows and accepts the preselected one. With "Embedded Object" listed first, OK must
  // yield pasteNormal, the choice that recreates the object and not just its picture.
  ui.ExpectDialog(u"Paste Special", [&](HWND h) {
    HWND list = GetDlgItem(h, COlePasteSpecialDialog::IDC_FORMATS);
    const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      WCHAR buf[80] = {};
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
      listed.push_back(buf);
    }
    ui.Click(GetDlgItem(h, IDOK));
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Embedded Object", u"Device Independent Bitmap"}));
  EXPECT_EQ(dlg.GetSelectionType(), static_cast<UINT>(COlePasteSpecialDialog::pasteNormal));
  auto* pasted = new CPlacedItem(&doc);
  ASSERT_TRUE(dlg.CreateItem(pasted));
  CLSID clsid{};
  pasted->GetClassID(&clsid);
  EXPECT_EQ(clsid, com::CLSID_DrawingObject);
  EXPECT_EQ(FillOf(pasted), RGB(255, 236, 160));
  OleSetClipboard(nullptr);
}

// Drags its item when pressed.
class CItemDragWnd : public CWnd {
 public:
  COleClientItem* item = nullptr;
  // A value that is none of the plain drop effects, so a handler that never ran cannot pass for a
  // cancelled drag.
  DROPEFFECT result = 0xFFFF;

 protected:
  afx_msg void OnLButtonDown(UINT, CPoint) {
    CRect r(0, 0, 100, 50);
    // DoDragDrop runs its own loop and returns after the drop or cancel, so by the time result is
    // set the target has already taken the data.
    result = item->DoDragDrop(&r, CPoint(0, 0));
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CItemDragWnd, CWnd)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// Takes dropped objects into its document as new items.
class CItemDropView : public CView {
 public:
  COleDropTarget dropTarget;
  CItemDoc* doc = nullptr;
  CPlacedItem* dropped = nullptr;
  void OnDraw(CDC*) override {}
  DROPEFFECT OnDragEnter(COleDataObject* data, DWORD, CPoint) override { return Answer(data); }
  DROPEFFECT OnDragOver(COleDataObject* data, DWORD, CPoint) override { return Answer(data); }
  // Builds the new item straight from the dragged data and, if that works, places a 96 x 48
  // rectangle at the drop point.
  BOOL OnDrop(COleDataObject* data, DROPEFFECT, CPoint point) override {
    dropped = new CPlacedItem(doc);
    if (!dropped->CreateFromData(data)) return FALSE;
    dropped->m_rect = CRect(point, CSize(96, 48));
    return TRUE;
  }

 private:
  static DROPEFFECT Answer(COleDataObject* data) {
    // Accepts exactly what an item could be created from, so the effect shown while dragging
    // agrees with what OnDrop can do. FALSE asks for the interface without an added reference, so
    // nothing needs releasing.
    return OleQueryCreateFromData(data->GetIDataObject(FALSE)) == S_OK ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
};

TEST_F(OleDocTest, DraggedItemDropsAsTheSameObjectIntoAnotherDocument) {
  ui::Driver ui;
  CItemDoc from, to;
  from.m_bAutoDelete = to.m_bAutoDelete = FALSE;
  ASSERT_TRUE(from.OnNewDocument());
  ASSERT_TRUE(to.OnNewDocument());
  auto* item = new CPlacedItem(&from);
  ASSERT_TRUE(item->CreateNewItem(com::CLSID_DrawingObject));
  SetObjectText(item, u"Dragged");

  CItemDragWnd source;
  source.item = item;
  ASSERT_TRUE(source.CreateEx(0, nullptr, u"Source", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150, nullptr, nullptr));
  CWnd frame;
  // The target starts at x = 300, clear of the source that ends at 200, so neither window covers
  // the other during the drag.
  ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 0, 240, 200, nullptr, nullptr));
  auto* view = new CItemDropView;  // deletes itself with its window
  view->doc = &to;
  ASSERT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 150), &frame, 1));
  ASSERT_TRUE(view->dropTarget.Register(view));
  ui.DragAndDrop(source, *view, {VK_CONTROL});
  EXPECT_EQ(source.result, static_cast<DROPEFFECT>(DROPEFFECT_COPY));
  ASSERT_NE(view->dropped, nullptr);
  CLSID clsid{};
  view->dropped->GetClassID(&clsid);
  EXPECT_EQ(clsid, com::CLSID_DrawingObject);
  EXPECT_EQ(to.Items().size(), 1u);
  EXPECT_EQ(FillOf(view->dropped), RGB(255, 236, 160));
  // Destroying the frame destroys the view, which then deletes itself, so all reads through view
  // have to come before this.
  frame.DestroyWindow();
  source.DestroyWindow();
}

// A view drawing its document's items.
class CItemView : public CView {
  // The frame creates the view from its run-time class, so the class has to be dynamically
  // creatable.
  DECLARE_DYNCREATE(CItemView)

 public:
  void OnDraw(CDC* pDC) override {
    for (CPlacedItem* item : static_cast<CItemDoc*>(GetDocument())->Items()) item->Draw(pDC, &item->m_rect);
  }
};
IMPLEMENT_DYNCREATE(CItemView, CView)

TEST_F(OleDocTest, ItemActivatesInPlaceOverItsRectangleAndTakesWhatWasTyped) {
  ui::Driver ui;
  CItemDoc doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnNewDocument());
  auto* item = new CPlacedItem(&doc);
  ASSERT_TRUE(item->CreateNewItem(com::CLSID_DrawingObject));
  item->m_rect = CRect(20, 20, 212, 116);
  SetObjectText(item, u"Fax");
  // Clears the flag set by creating and filling the item, so that the later IsModified check can
  // only be satisfied by the in-place edit.
  doc.SetModifiedFlag(FALSE);

  CCreateContext context;
  // LoadFrame uses this context to create the view and connect it to the document that already
  // exists.
  context.m_pNewViewClass = RUNTIME_CLASS(CItemView);
  context.m_pCurrentDoc = &doc;
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(IDR_SAMPLE, WS_OVERLAPPEDWINDOW, nullptr, &context));
  frame->SetWindowPos(nullptr, 0, 0, 400, 300, SWP_NOZORDER);
  frame->InitialUpdateFrame(nullptr, TRUE);
  auto* view = dynamic_cast<CItemView*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);

  // Drops the notifications from creation and setup; the checks on the first entry below are about
  // activation alone.
  item->changes.clear();
  ASSERT_TRUE(item->DoVerb(OLEIVERB_PRIMARY, view));
  EXPECT_EQ(item->GetItemState(), static_cast<UINT>(COleClientItem::activeState));
  EXPECT_EQ(doc.GetInPlaceActiveItem(view), item);
  HWND edit = ui.ChildByClass(view->GetSafeHwnd(), u"Edit");
  ASSERT_NE(edit, nullptr);
  RECT r{};
  GetWindowRect(edit, &r);
  POINT origin{0, 0};
  // The edit's rectangle is in screen coordinates, so the view's client origin is subtracted
  // before comparing with the item's left edge of 20 and bottom edge of 116.
  ClientToScreen(view->GetSafeHwnd(), &origin);
  EXPECT_EQ(r.left - origin.x, 20);
  EXPECT_EQ(r.bottom - origin.y, 116);
  ::SetFocus(edit);
  // End puts the caret behind "Fax", so the typed text is appended and the result reads "Fax
  // sent".
  ui.Keys("End");
  ui.Type(u" sent");
  EXPECT_TRUE(ui.SavePng(frame->GetSafeHwnd(), Native(u"C:\\in_place.png")));

  // Deactivating must take the item all the way back to the loaded state, remove the edit window
  // and hand the typed text to the object, which is read back below.
  item->Deactivate();
  EXPECT_EQ(item->GetItemState(), static_cast<UINT>(COleClientItem::loadedState));
  EXPECT_EQ(ui.ChildByClass(view->GetSafeHwnd(), u"Edit"), nullptr);
  EXPECT_EQ(item->changes.front(), OLE_CHANGED_STATE);
  EXPECT_NE(std::find(item->changes.begin(), item->changes.end(), OLE_CHANGED), item->changes.end());
  EXPECT_TRUE(doc.IsModified());
  IDataObject* data = nullptr;
  ASSERT_EQ(item->GetOleObject()->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
  FORMATETC fe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  ASSERT_EQ(data->GetData(&fe, &m), S_OK);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(m.hGlobal))), u"Fax sent");
  GlobalUnlock(m.hGlobal);
  // GetData hands the medium to the caller, who frees it here once the memory is unlocked.
  ReleaseStgMedium(&m);
  data->Release();
  frame->DestroyWindow();
}

}  // namespace
