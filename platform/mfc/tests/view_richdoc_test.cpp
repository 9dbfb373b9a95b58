// Rich edit documents with objects: an object inserted and a picture pasted become the
// document's items, are saved in its RTF (read by unrtf and pandoc) and come back as items when
// the file is opened again; an object leaving the text takes its item along; the paste-special
// choice reaches the control.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "afxrich.h"
#include "afxframe_.h"
#include "data/app_sample_res.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/clipboard.h"
#include "win32/globalmem.h"
#include "win32/listbox.h"
#include "win32/path_map.h"
#include "win32/richedit.h"

namespace richdoc_test {

// An item that shows where the view places it.
class CNoteItem : public CRichEditCntrItem {
 public:
  CNoteItem(REOBJECT* preo, CRichEditDoc* doc) : CRichEditCntrItem(preo, doc) {}
  CRect Position() {
    CRect r;
    OnGetItemPosition(r);
    return r;
  }
};

class CNoteDoc : public CRichEditDoc {
 public:
  int made = 0;
  CRichEditCntrItem* CreateClientItem(REOBJECT* preo = nullptr) const override {
    ++const_cast<CNoteDoc*>(this)->made;
    return new CNoteItem(preo, const_cast<CNoteDoc*>(this));
  }
};

void SetObjectText(COleClientItem* item, const std::u16string& text) {
  IDataObject* data = nullptr;
  ASSERT_EQ(item->GetOleObject()->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
  std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * 2);
  GlobalUnlock(h);
  FORMATETC fe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = h;
  EXPECT_EQ(data->SetData(&fe, &m, TRUE), S_OK);
  data->Release();
}

// A view that records what its context menu was asked for.
class CNoteView : public CRichEditView {
  DECLARE_DYNCREATE(CNoteView)

 public:
  std::vector<WORD> menuAsked;
  LPOLEOBJECT menuObject = nullptr;
  HMENU GetContextMenu(WORD seltyp, LPOLEOBJECT lpoleobj, CHARRANGE*) override {
    menuAsked.push_back(seltyp);
    menuObject = lpoleobj;
    return nullptr;
  }
};
IMPLEMENT_DYNCREATE(CNoteView, CRichEditView)

std::string NativePath(const char16_t* path) {
  std::string native;
  EXPECT_TRUE(win32::MapPath(path, native));
  return native;
}

std::vector<CRichEditCntrItem*> Items(CRichEditDoc& doc) {
  std::vector<CRichEditCntrItem*> out;
  POSITION pos = doc.GetStartPosition();
  while (COleClientItem* item = doc.GetNextClientItem(pos))
    if (auto* rich = dynamic_cast<CRichEditCntrItem*>(item)) out.push_back(rich);
  return out;
}

std::u16string ViewText(CRichEditView* view) {
  WCHAR buf[256] = {};
  ::GetWindowTextW(view->GetSafeHwnd(), buf, 255);
  return buf;
}

void PutPictureAndTextOnClipboard() {
  auto* source = new COleDataSource;
  const std::size_t dibSize = sizeof(BITMAPINFOHEADER) + 8 * 8 * 4;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, dibSize);
  auto* p = static_cast<BYTE*>(GlobalLock(dib));
  BITMAPINFOHEADER bih{sizeof bih, 8, 8, 1, 32, BI_RGB, 8 * 8 * 4, 3780, 3780, 0, 0};
  std::memcpy(p, &bih, sizeof bih);
  for (int i = 0; i < 64; ++i) reinterpret_cast<std::uint32_t*>(p + sizeof bih)[i] = 0x0000C0u;
  GlobalUnlock(dib);
  source->CacheGlobalData(CF_DIB, dib);
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, sizeof(u"pasted"));
  std::memcpy(GlobalLock(text), u"pasted", sizeof(u"pasted"));
  GlobalUnlock(text);
  source->CacheGlobalData(CF_UNICODETEXT, text);
  source->SetClipboard();
}

class RichDocTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(AfxOleInit());
    ASSERT_EQ(com::RegisterDrawingObjectServer(), S_OK);
  }
  void TearDown() override {
    OleSetClipboard(nullptr);
    com::UnregisterDrawingObjectServer();
    OleUninitialize();
    RootTest::TearDown();
  }
  // A frame showing the document in a rich edit view.
  CRichEditView* Show(CRichEditDoc& doc, CFrameWnd** frameOut, CRuntimeClass* viewClass = RUNTIME_CLASS(CRichEditView)) {
    CCreateContext context;
    context.m_pNewViewClass = viewClass;
    context.m_pCurrentDoc = &doc;
    auto* frame = new CFrameWnd;
    EXPECT_TRUE(frame->LoadFrame(IDR_SAMPLE, WS_OVERLAPPEDWINDOW, nullptr, &context));
    frame->SetWindowPos(nullptr, 0, 0, 420, 260, SWP_NOZORDER);
    frame->InitialUpdateFrame(nullptr, TRUE);
    *frameOut = frame;
    return dynamic_cast<CRichEditView*>(frame->GetActiveView());
  }
};

TEST_F(RichDocTest, ObjectsOfTheTextAreItemsSavedInTheRtfAndBackWhenOpened) {
  ui::Driver ui;
  CNoteDoc doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnNewDocument());
  CFrameWnd* frame = nullptr;
  CRichEditView* view = Show(doc, &frame);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(doc.GetView(), view);
  ::SetFocus(view->GetSafeHwnd());
  ui.Type(u"Quarter ");

  // An object made by the document, inserted by the view: one item, not two.
  CRichEditCntrItem* box = doc.CreateClientItem();
  ASSERT_TRUE(box->CreateNewItem(com::CLSID_DrawingObject));
  ASSERT_EQ(view->InsertItem(box), S_OK);
  ui.Type(u" and ");
  // A picture pasted: the control takes a storage of the document, the item comes by itself.
  PutPictureAndTextOnClipboard();
  view->SendMessage(WM_PASTE);
  ui.Type(u" end");
  EXPECT_EQ(ViewText(view), u"Quarter \ufffc and \ufffc end");
  std::vector<CRichEditCntrItem*> items = Items(doc);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], box);
  EXPECT_EQ(items[1]->GetType(), OT_STATIC);
  EXPECT_EQ(doc.made, 2);
  EXPECT_EQ(box->GetCharPos(), 8);
  EXPECT_EQ(items[1]->GetCharPos(), 14);

  // The selected object is the selected item; text selected is none.
  view->SendMessage(EM_SETSEL, 8, 9);
  EXPECT_EQ(view->GetSelectedItem(), box);
  EXPECT_EQ(doc.GetPrimarySelectedItem(view), box);
  view->SendMessage(EM_SETSEL, 0, 3);
  EXPECT_EQ(view->GetSelectedItem(), nullptr);
  view->SendMessage(EM_SETSEL, 0, 0);
  EXPECT_TRUE(ui.SavePng(frame->GetSafeHwnd(), NativePath(u"C:\\rich_doc.png")));

  ASSERT_TRUE(doc.OnSaveDocument(u"C:\\note.rtf"));
  EXPECT_FALSE(doc.IsModified());
  // The object placed after "Quarter ", as large as its picture; a change of it modifies the
  // document.
  const CRect place = static_cast<CNoteItem*>(box)->Position();
  EXPECT_GT(place.left, 0);
  SIZE extent{};
  ASSERT_TRUE(box->GetExtent(&extent));
  EXPECT_EQ(place.Width(), (extent.cx * 96 + 1270) / 2540);
  SetObjectText(box, u"Changed");
  EXPECT_TRUE(doc.IsModified());
  const std::string judged = testing_support::RunPython(R"PY(
import subprocess, sys, os
path = sys.stdin.read().strip()
os.chdir(os.path.dirname(path))
html = subprocess.run(["unrtf", "--html", path], capture_output=True, text=True).stdout
print("unrtf pictures", html.count("<img"), "Quarter" in html)
text = subprocess.run(["pandoc", "-f", "rtf", "-t", "plain", path], capture_output=True, text=True).stdout
print("pandoc", " ".join(text.split()))
)PY",
                                                        NativePath(u"C:\\note.rtf"));
  EXPECT_NE(judged.find("unrtf pictures 2 True"), std::string::npos) << judged;
  EXPECT_NE(judged.find("Quarter"), std::string::npos) << judged;
  EXPECT_NE(judged.find("end"), std::string::npos) << judged;

  // Opened again in another document: the same text, both objects alive as items.
  CNoteDoc again;
  again.m_bAutoDelete = FALSE;
  ASSERT_TRUE(again.OnNewDocument());
  CFrameWnd* frame2 = nullptr;
  CRichEditView* view2 = Show(again, &frame2);
  ASSERT_TRUE(again.OnOpenDocument(u"C:\\note.rtf"));
  EXPECT_EQ(ViewText(view2), u"Quarter \ufffc and \ufffc end");
  std::vector<CRichEditCntrItem*> back = Items(again);
  ASSERT_EQ(back.size(), 2u);
  CLSID clsid{};
  back[0]->GetClassID(&clsid);
  EXPECT_EQ(clsid, com::CLSID_DrawingObject);
  EXPECT_EQ(back[1]->GetType(), OT_STATIC);

  // An object leaving the text takes its item along; undo brings a new one.
  view2->SendMessage(EM_SETSEL, 8, 9);
  view2->SendMessage(WM_CLEAR);
  ASSERT_EQ(Items(again).size(), 1u);
  EXPECT_EQ(Items(again)[0]->GetType(), OT_STATIC);
  view2->SendMessage(EM_UNDO);
  EXPECT_EQ(Items(again).size(), 2u);

  // Emptying the document empties the control and the item list.
  again.DeleteContents();
  EXPECT_EQ(ViewText(view2), u"");
  EXPECT_TRUE(Items(again).empty());
  frame2->DestroyWindow();
  frame->DestroyWindow();
}

TEST_F(RichDocTest, PasteSpecialChoiceReachesTheControlAndPlainTextDocumentsKeepNoObjects) {
  ui::Driver ui;
  CNoteDoc doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnNewDocument());
  CFrameWnd* frame = nullptr;
  auto* view = dynamic_cast<CNoteView*>(Show(doc, &frame, RUNTIME_CLASS(CNoteView)));
  ASSERT_NE(view, nullptr);
  PutPictureAndTextOnClipboard();
  auto choose = [&](const char16_t* name) {
    return [&ui, name](HWND dlg) {
      HWND list = GetDlgItem(dlg, COlePasteSpecialDialog::IDC_FORMATS);
      const LRESULT at = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
      EXPECT_GE(at, 0) << "not listed";
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
      ui.Click(GetDlgItem(dlg, IDOK));
    };
  };
  ui.ExpectDialog(u"Paste Special", choose(u"Unformatted Text"));
  view->SendMessage(WM_COMMAND, ID_EDIT_PASTE_SPECIAL);
  EXPECT_EQ(ViewText(view), u"pasted");
  EXPECT_TRUE(Items(doc).empty());
  ui.ExpectDialog(u"Paste Special", choose(u"Device Independent Bitmap"));
  view->SendMessage(WM_COMMAND, ID_EDIT_PASTE_SPECIAL);
  EXPECT_EQ(ViewText(view), u"pasted\ufffc");
  ASSERT_EQ(Items(doc).size(), 1u);
  // The control asks the view for the menu of the selected object.
  view->SendMessage(EM_SETSEL, 6, 7);
  view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(view->GetSafeHwnd()), MAKELPARAM(10, 10));
  ASSERT_EQ(view->menuAsked, std::vector<WORD>{SEL_OBJECT});
  EXPECT_EQ(view->menuObject, Items(doc)[0]->GetOleObject());
  view->SendMessage(EM_SETSEL, 7, 7);

  // The paste type the view sets is what a plain paste takes.
  view->m_nPasteType = CF_UNICODETEXT;
  view->SendMessage(WM_PASTE);
  EXPECT_EQ(ViewText(view), u"pasted\ufffcpasted");

  // A plain-text document writes its text only.
  doc.m_bRTF = FALSE;
  ASSERT_TRUE(doc.OnSaveDocument(u"C:\\note.txt"));
  std::string native = NativePath(u"C:\\note.txt");
  FILE* f = std::fopen(native.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n).find("pasted"), 0u);
  EXPECT_EQ(std::string(buf, n).find("rtf"), std::string::npos);
  frame->DestroyWindow();
}

// Drags its item when pressed (a second press at the same place comes as a double click).
class CDragSourceWnd : public CWnd {
 public:
  COleClientItem* item = nullptr;
  DROPEFFECT result = 0xFFFF;

 protected:
  afx_msg void OnLButtonDown(UINT, CPoint) {
    CRect r(0, 0, 100, 50);
    result = item->DoDragDrop(&r, CPoint(0, 0));
  }
  afx_msg void OnLButtonDblClk(UINT flags, CPoint p) { OnLButtonDown(flags, p); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDragSourceWnd, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

TEST_F(RichDocTest, ObjectDraggedIntoTheViewIsDroppedAsAnItem) {
  ui::Driver ui;
  CNoteDoc from;
  from.m_bAutoDelete = FALSE;
  ASSERT_TRUE(from.OnNewDocument());
  CRichEditCntrItem* dragged = from.CreateClientItem();
  ASSERT_TRUE(dragged->CreateNewItem(com::CLSID_DrawingObject));
  CDragSourceWnd source;
  source.item = dragged;
  ASSERT_TRUE(source.CreateEx(0, nullptr, u"Source", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 0, 200, 150, nullptr,
                              nullptr));

  CNoteDoc doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnNewDocument());
  CFrameWnd* frame = nullptr;
  CRichEditView* view = Show(doc, &frame);
  ASSERT_NE(view, nullptr);
  view->SetWindowText(u"drop here");
  // A read-only view takes nothing.
  view->SendMessage(EM_SETREADONLY, TRUE);
  ui.DragAndDrop(source.GetSafeHwnd(), view->GetSafeHwnd(), {VK_CONTROL});
  EXPECT_EQ(source.result, static_cast<DROPEFFECT>(DROPEFFECT_NONE));
  EXPECT_TRUE(Items(doc).empty());
  view->SendMessage(EM_SETREADONLY, FALSE);
  source.result = 0xFFFF;
  ui.DragAndDrop(source.GetSafeHwnd(), view->GetSafeHwnd(), {VK_CONTROL});
  EXPECT_EQ(source.result, static_cast<DROPEFFECT>(DROPEFFECT_COPY));
  ASSERT_EQ(Items(doc).size(), 1u);
  CLSID clsid{};
  Items(doc)[0]->GetClassID(&clsid);
  EXPECT_EQ(clsid, com::CLSID_DrawingObject);
  EXPECT_NE(ViewText(view).find(u'\ufffc'), std::u16string::npos);

  frame->DestroyWindow();
  source.DestroyWindow();
}

}  // namespace richdoc_test
