// The document control base in a host window: the control's window brings an empty document,
// its frame and view as children; opening keeps the path also when it names no file (or a
// folder) and then shows an empty document; the previous document is saved silently to a
// writable file and dropped otherwise, and never written once its save was declined; the frame
// fills the control through resizes, and the idle timer reaches the view.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "afxocc_.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "uicommon/activex_doc_control.h"
#include "win32/file_system.h"
#include "win32/path_map.h"

namespace {

namespace fs = std::filesystem;

// A document holding a file's text; saving writes the text back.
class CNoteDoc : public CDocument {
  // The control hands the template runtime classes, not objects, so the document needs a dynamic
  // creation entry; the frame and view have one for the same reason.
  DECLARE_DYNCREATE(CNoteDoc)

 public:
  BOOL OnNewDocument() override {
    // A document object may be used again for a new document, so the old text goes first.
    text.clear();
    return CDocument::OnNewDocument();
  }
  BOOL OnOpenDocument(LPCWSTR path) override {
    std::string native;
    // A path that can't be mapped fails the open before the text is touched.
    if (!win32::MapPath(path, native)) return FALSE;
    // The stream is not checked: for a missing file the read yields an empty string and the open
    // still succeeds.
    std::ifstream in(native, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    return TRUE;
  }
  BOOL OnSaveDocument(LPCWSTR path) override {
    std::string native;
    if (!win32::MapPath(path, native)) return FALSE;
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the counter and the flag change.
    std::ofstream(native, std::ios::binary) << text;
    ++saves;
    SetModifiedFlag(FALSE);
    return TRUE;
  }
  std::string text;
  int saves = 0;
};
IMPLEMENT_DYNCREATE(CNoteDoc, CDocument)

class CNoteView : public CView {
  DECLARE_DYNCREATE(CNoteView)

 public:
  void OnDraw(CDC*) override {}
  // A running total; tests compare it with an earlier reading instead of expecting a fixed value.
  int idleUpdates = 0;

 protected:
  // Counts only messages whose wParam is TRUE; others are answered with 0 and leave the total
  // alone.
  afx_msg LRESULT OnIdleUpdate(WPARAM wParam, LPARAM) {
    if (wParam == TRUE) ++idleUpdates;
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CNoteView, CView)
BEGIN_MESSAGE_MAP(CNoteView, CView)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdate)
END_MESSAGE_MAP()

class CNoteFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CNoteFrame)
};
IMPLEMENT_DYNCREATE(CNoteFrame, CFrameWnd)

constexpr GUID kNoteClsid = {0x5B1E42A0, 0x7C3D, 0x4F19, {0x8E, 0x21, 0x6A, 0x4C, 0x0D, 0x93, 0x17, 0xB5}};

// The test control. Its class id appears twice, in kNoteClsid and in the factory macro below, and
// both must stay equal because Create() finds the factory by kNoteClsid.
class CNoteCtrl : public CActiveXDocControl {
  DECLARE_DYNCREATE(CNoteCtrl)

 public:
  CNoteCtrl() {
    InitializeIIDs(&IID_IDispatch, &IID_IDispatch);
    // The template is set in the constructor, so it is there before a window exists and window
    // creation can build the document, frame and view from it.
    SetDocTemplate(new CActiveXDocTemplate(RUNTIME_CLASS(CNoteDoc), RUNTIME_CLASS(CNoteFrame), RUNTIME_CLASS(CNoteView)));
  }
  // The cast is unchecked; it holds because the constructor gave the template CNoteDoc as its
  // document class.
  CNoteDoc* Doc() const { return static_cast<CNoteDoc*>(GetDocTemplate()->GetCurrentDocument()); }
  // Null while there is no frame, for example before activation.
  CNoteView* View() const {
    return GetDocFrame() ? static_cast<CNoteView*>(GetDocFrame()->GetActiveView()) : nullptr;
  }
  DECLARE_OLECREATE_EX(CNoteCtrl)
};
IMPLEMENT_DYNCREATE(CNoteCtrl, CActiveXDocControl)
IMPLEMENT_OLECREATE_EX(CNoteCtrl, "Veldra.TestNoteControl.1", 0x5B1E42A0, 0x7C3D, 0x4F19, 0x8E, 0x21, 0x6A, 0x4C,
                       0x0D, 0x93, 0x17, 0xB5)
BOOL CNoteCtrl::CNoteCtrlFactory::UpdateRegistry(BOOL) { return TRUE; }

// Brings up COM, the class factories and a host window for each test, and takes them down in the
// opposite order. Tests call Create() for the control and may destroy wrapper_ themselves.
class ActiveXDocControlTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Create() asks for the control by class id, so the factories must be registered before it
    // runs.
    ASSERT_TRUE(COleObjectFactory::RegisterAll());
    // The host is visible because a child window counts as visible only when its ancestors are
    // too.
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 500, 400), nullptr, 0));
  }
  void TearDown() override {
    // The handle is null when the test made no control or already destroyed it. The control goes
    // before its parent, its factory and COM.
    if (wrapper_.m_hWnd) wrapper_.DestroyWindow();
    parent_.DestroyWindow();
    COleObjectFactory::RevokeAll();
    CoUninitialize();
    RootTest::TearDown();
  }
  // Creates the control 300 by 200 in size (310 - 10 and 210 - 10) and returns null when creation
  // fails.
  CNoteCtrl* Create() {
    if (!wrapper_.CreateControl(kNoteClsid, u"note", WS_VISIBLE, CRect(10, 10, 310, 210), &parent_, 100)) return nullptr;
    // The wrapper holds the control's window handle, and the lookup by that handle gives the
    // control object itself. Any other kind of window object becomes null through dynamic_cast.
    return dynamic_cast<CNoteCtrl*>(CWnd::FromHandlePermanent(wrapper_.m_hWnd));
  }
  // Overwrites an existing file, so a loop can restore the starting content, and returns the path
  // in the Windows form the template expects.
  std::u16string File(const std::string& name, const std::string& text) {
    std::ofstream(root() / name, std::ios::binary) << text;
    return win32::NativeToWindows((root() / name).string());
  }
  // A missing file reads as an empty string, so absence has to be tested separately.
  std::string Read(const std::string& name) {
    std::ifstream in(root() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  CWnd parent_;
  // Can be used for several controls in one test, provided the window is destroyed between them.
  CWnd wrapper_;
};

TEST_F(ActiveXDocControlTest, WindowBringsEmptyDocumentFrameAndViewAsChildren) {
  CNoteCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  CFrameWnd* frame = ctl->GetDocFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(::GetParent(frame->m_hWnd), ctl->m_hWnd);
  EXPECT_NE(::GetWindowLongPtrW(frame->m_hWnd, GWL_STYLE) & WS_CHILD, 0);
  // This also depends on the control and the host being visible.
  EXPECT_TRUE(::IsWindowVisible(frame->m_hWnd));
  ASSERT_NE(ctl->View(), nullptr);
  ASSERT_NE(ctl->Doc(), nullptr);
  EXPECT_EQ(ctl->View()->GetDocument(), ctl->Doc());
  EXPECT_TRUE(ctl->GetDocTemplate()->m_strDocFile.IsEmpty());
  // The frame never becomes the program's main window.
  EXPECT_NE(AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr, frame);
}

TEST_F(ActiveXDocControlTest, OpeningKeepsThePathAndShowsEmptyDocumentWithoutAFile) {
  CNoteCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  fs::create_directories(root() / "folder");
  struct Case {
    const char* what;
    std::u16string path;
    std::string text;
  } cases[] = {
      {"a file", File("a.txt", "alpha"), "alpha"},
      {"no such file", win32::NativeToWindows((root() / "missing.txt").string()), ""},
      {"a folder", win32::NativeToWindows((root() / "folder").string()), ""},
  };
  // One control serves the whole table, so the empty text expected after "alpha" also shows that
  // the earlier document's text is gone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDocument* doc = ctl->GetDocTemplate()->OpenDocumentFile(c.path.c_str(), TRUE);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc, ctl->Doc());
    EXPECT_EQ(ctl->Doc()->text, c.text);
    EXPECT_EQ(std::u16string(ctl->GetDocTemplate()->m_strDocFile.GetString()), c.path);
    // A freshly opened document is unmodified, so the next round has nothing to save.
    EXPECT_FALSE(doc->IsModified());
  }
}

// Each round changes a document, puts its file or the control in one state, then leaves the
// document by opening another or by destroying the window. The file on disk tells whether a save
// took place.
TEST_F(ActiveXDocControlTest, PreviousDocumentIsSavedToAWritableFileAndDroppedOtherwise) {
  enum class When { NextOpen, Destroy };
  struct Case {
    const char* what;
    bool fromFile;
    bool readOnly;
    bool vanished;
    bool declined;
    When when;
    bool saved;
  } cases[] = {
      {"writable file, next open", true, false, false, false, When::NextOpen, true},
      {"writable file, destroyed", true, false, false, false, When::Destroy, true},
      {"read-only file, next open", true, true, false, false, When::NextOpen, false},
      {"read-only file, destroyed", true, true, false, false, When::Destroy, false},
      {"vanished file", true, false, true, false, When::NextOpen, false},
      {"declined, destroyed", true, false, false, true, When::Destroy, false},
      {"declined, next open", true, false, false, true, When::NextOpen, false},
      {"no file", false, false, false, false, When::NextOpen, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CNoteCtrl* ctl = Create();
    ASSERT_NE(ctl, nullptr);
    const std::u16string path = File("doc.txt", "original");
    const std::u16string other = File("other.txt", "other");
    // A null path asks for a new document without a file; doc.txt exists in that round too and
    // must keep its content.
    ctl->GetDocTemplate()->OpenDocumentFile(c.fromFile ? path.c_str() : nullptr, TRUE);
    CNoteDoc* doc = ctl->Doc();
    doc->text = "changed";
    doc->SetModifiedFlag(TRUE);
    // The state changes after the open, so the decision has to rest on the file as it is when the
    // document is left.
    if (c.readOnly) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    if (c.vanished) fs::remove(root() / "doc.txt");
    if (c.declined) ctl->GetDocTemplate()->DeclineSave();
    if (c.when == When::NextOpen) {
      ctl->GetDocTemplate()->OpenDocumentFile(other.c_str(), TRUE);
      EXPECT_EQ(ctl->Doc()->text, "other");
      EXPECT_FALSE(ctl->Doc()->IsModified());
      // Declining applies to the document being left; the one opened next starts without it.
      EXPECT_FALSE(ctl->GetDocTemplate()->IsSaveDeclined());
    }
    // In the next-open rounds this closes the unmodified second document, which must not alter
    // other.txt.
    wrapper_.DestroyWindow();
    // Clears the attribute so that File() can write doc.txt again in the next round.
    if (c.readOnly) SetFileAttributesW(path.c_str(), 0);
    // A file that vanished must not come back through a save.
    if (!c.vanished) EXPECT_EQ(Read("doc.txt"), c.saved ? "changed" : "original");
    else EXPECT_FALSE(fs::exists(root() / "doc.txt"));
    EXPECT_EQ(Read("other.txt"), "other");
  }
}

TEST_F(ActiveXDocControlTest, FrameFillsTheControlAndIdleTimerReachesTheView) {
  ui::Driver driver;
  CNoteCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  // Measures only the size, so the control's position in the host does not matter.
  auto frameSize = [&] {
    CRect r;
    ctl->GetDocFrame()->GetWindowRect(&r);
    return CSize(r.Width(), r.Height());
  };
  EXPECT_EQ(frameSize(), CSize(300, 200));
  wrapper_.GetControlSite()->MoveControl(CRect(0, 0, 420, 330));
  EXPECT_EQ(frameSize(), CSize(420, 330));

  // Creation and resizing may already have produced updates, so the count is taken here and
  // compared by difference.
  const int before = ctl->View()->idleUpdates;
  // One unit short of the period must bring nothing; the next single unit completes it.
  driver.Advance(CActiveXDocControl::kIdlePeriod - 1);
  EXPECT_EQ(ctl->View()->idleUpdates, before);
  driver.Advance(1);
  EXPECT_EQ(ctl->View()->idleUpdates, before + 1);
  // A second full period brings one more update, so the timer repeats.
  driver.Advance(CActiveXDocControl::kIdlePeriod);
  EXPECT_EQ(ctl->View()->idleUpdates, before + 2);
}

TEST_F(ActiveXDocControlTest, ActivationWithoutClientSiteIsUnexpected) {
  CNoteCtrl* ctl = new CNoteCtrl;
  // The control lives by its reference count; the matching ExternalRelease below gives it up
  // instead of a delete.
  ctl->ExternalAddRef();
  // Without a client site the activation fails and must not leave a frame behind.
  EXPECT_EQ(ctl->OnActivateInPlace(FALSE, nullptr), E_UNEXPECTED);
  EXPECT_EQ(ctl->GetDocFrame(), nullptr);
  ctl->ExternalRelease();
}

}  // namespace
