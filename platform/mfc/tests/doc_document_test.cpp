// Documents and templates: a failed save leaves the old file alone, the save question on closing
// a frame acts on each answer, template strings and file matching, and untitled numbering.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "afxwin.h"
#include "data/app_sample_res.h"
#include "mfc_test_util.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/file_system.h"
#include "win32/path_map.h"

namespace {

// Writes "payload" then, when told to, fails half-way.
class CFlakyDoc : public CDocument {
  DECLARE_DYNCREATE(CFlakyDoc)

 public:
  // Static because the templates create their documents themselves through the runtime class, so a
  // test has no instance to set it on beforehand. It fails one save, whichever document makes it.
  static bool s_failNextSave;
  void Serialize(CArchive& ar) override {
    if (!ar.IsStoring()) return;
    // The seven bytes go into the archive before the throw, so the failure comes with the output
    // already begun.
    ar.Write("payload", 7);
    if (s_failNextSave) {
      // Reset before the throw, which leaves the function at once; otherwise the retry in the
      // first test would fail too.
      s_failNextSave = false;
      AfxThrowArchiveException(CArchiveException::genericException);
    }
  }
};
bool CFlakyDoc::s_failNextSave = false;
IMPLEMENT_DYNCREATE(CFlakyDoc, CDocument)

class CPlainView : public CView {
  DECLARE_DYNCREATE(CPlainView)

 public:
  // CView leaves OnDraw pure virtual, so this empty override is what lets the runtime class create
  // the view.
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(CPlainView, CView)

class DocumentTest : public testing_support::RootTest {};

TEST_F(DocumentTest, AFailedSaveLeavesTheOldFileAndTheModifiedFlag) {
  ui::Driver driver;
  ASSERT_TRUE(mfc_test::WriteWindowsFile(u"C:\\keep.note", "old contents"));
  CFlakyDoc doc;
  // The document lives on the stack, so the framework must not delete it when it closes.
  doc.m_bAutoDelete = FALSE;
  doc.SetModifiedFlag();
  CFlakyDoc::s_failNextSave = true;
  // The failed save reports itself in a message box. The answer is queued first because
  // OnSaveDocument does not return until the box is dismissed.
  driver.ExpectMessageBox(IDOK);
  EXPECT_FALSE(doc.OnSaveDocument(u"C:\\keep.note"));
  EXPECT_EQ(mfc_test::WindowsFileBytes(u"C:\\keep.note"), "old contents");
  // The neighbouring ~sav file must not be left behind after the failure either.
  EXPECT_EQ(mfc_test::WindowsFileBytes(u"C:\\keep.note.~sav"), "<missing>");
  EXPECT_TRUE(doc.IsModified());

  // The failure flag was used up above, so the same document now saves. The 7 bytes replace all 12
  // of the old contents, with no tail left over.
  EXPECT_TRUE(doc.OnSaveDocument(u"C:\\keep.note"));
  EXPECT_EQ(mfc_test::WindowsFileBytes(u"C:\\keep.note"), "payload");
  EXPECT_FALSE(doc.IsModified());
}

struct CloseAnswerCase {
  int answer;
  bool frameGone;
  const char* fileAfter;
};

TEST_F(DocumentTest, ClosingTheLastFrameOfAModifiedDocumentActsOnTheAnswer) {
  const CloseAnswerCase cases[] = {
      {IDCANCEL, false, "<missing>"},
      {IDNO, true, "<missing>"},
      {IDYES, true, "payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ui::Driver driver;
    CWinApp app(u"Docs");
    auto* docTemplate = new CMultiDocTemplate(IDR_SAMPLE, RUNTIME_CLASS(CFlakyDoc), RUNTIME_CLASS(CFrameWnd),
                                              RUNTIME_CLASS(CPlainView));
    app.AddDocTemplate(docTemplate);
    CDocument* doc = docTemplate->OpenDocumentFile(nullptr);
    ASSERT_NE(doc, nullptr);
    ::DeleteFileW(u"C:\\closing.note");
    // With a path set, Yes can save without asking for a file name, and the question can name
    // closing.note.
    doc->SetPathName(u"C:\\closing.note", FALSE);
    doc->SetModifiedFlag();
    POSITION pos = doc->GetFirstViewPosition();
    CFrameWnd* frame = doc->GetNextView(pos)->GetParentFrame();
    // Kept apart because the frame object may be gone after the close; the handle can still be
    // tested with IsWindow.
    const HWND frameHandle = frame->m_hWnd;
    app.m_pMainWnd = nullptr;  // a document frame, not the main window

    // Queued before WM_CLOSE is sent, since SendMessageW returns only after the question is
    // answered.
    driver.ExpectMessageBox(c.answer, u"Save changes to closing.note?");
    ::SendMessageW(frameHandle, WM_CLOSE, 0, 0);
    EXPECT_EQ(!::IsWindow(frameHandle), c.frameGone);
    EXPECT_EQ(mfc_test::WindowsFileBytes(u"C:\\closing.note"), c.fileAfter);
    EXPECT_EQ(docTemplate->GetFirstDocPosition() == nullptr, c.frameGone);  // the document went with it
    if (!c.frameGone) {
      // After Cancel the document is still open and modified. Clearing the flag lets the second
      // close go through without a question, for which no answer is queued. Only in this branch is
      // doc still valid.
      doc->SetModifiedFlag(FALSE);
      ::SendMessageW(frameHandle, WM_CLOSE, 0, 0);
      EXPECT_FALSE(::IsWindow(frameHandle));
    }
  }
}

TEST_F(DocumentTest, TemplateStringsFileMatchingAndUntitledNumbers) {
  ui::Driver driver;
  CWinApp app(u"Docs");
  auto* docTemplate = new CMultiDocTemplate(IDR_SAMPLE, RUNTIME_CLASS(CFlakyDoc), RUNTIME_CLASS(CFrameWnd),
                                            RUNTIME_CLASS(CPlainView));
  app.AddDocTemplate(docTemplate);
  const struct {
    CDocTemplate::DocStringIndex index;
    const char16_t* text;
  } strings[] = {
      {CDocTemplate::windowTitle, u"Sample"},   {CDocTemplate::docName, u""},
      {CDocTemplate::fileNewName, u"Note"},     {CDocTemplate::filterName, u"Note files (*.note)"},
      {CDocTemplate::filterExt, u".note"},      {CDocTemplate::regFileTypeId, u"Sample.Note"},
      {CDocTemplate::regFileTypeName, u"Sample Note"},
  };
  for (const auto& s : strings) {
    CString text;
    // An empty field counts as absent: for docName *s.text is 0, so GetDocString must return FALSE
    // and leave the text empty.
    EXPECT_EQ(docTemplate->GetDocString(text, s.index) != FALSE, *s.text != 0) << s.index;
    EXPECT_EQ(text, CString(s.text)) << s.index;
  }

  CDocument* first = docTemplate->OpenDocumentFile(nullptr);
  CDocument* second = docTemplate->OpenDocumentFile(nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetTitle(), CString(u"Untitled1"));
  EXPECT_EQ(second->GetTitle(), CString(u"Untitled2"));
  POSITION pos = second->GetFirstViewPosition();
  // The frame caption joins the document title and the template's windowTitle string.
  EXPECT_EQ(ui::Driver::Text(second->GetNextView(pos)->GetParentFrame()->m_hWnd), u"Untitled2 - Sample");

  // Gives the first document the path that the yesAlreadyOpen row looks for.
  first->SetPathName(u"C:\\Notes\\Open.note", FALSE);
  const struct {
    const char16_t* path;
    CDocTemplate::Confidence expected;
  } matches[] = {
      {u"C:\\notes\\OPEN.NOTE", CDocTemplate::yesAlreadyOpen},
      {u"C:\\other.NOTE", CDocTemplate::yesAttemptNative},
      {u"C:\\other.txt", CDocTemplate::yesAttemptForeign},
      {u"C:\\note", CDocTemplate::yesAttemptForeign},
  };
  // Both the open path and the extension match without regard to case. "C:\note" ends in the
  // letters of the extension but has no dot, so it is only a foreign match.
  for (const auto& m : matches) {
    // Starts at null for each row, so the document found by the first row cannot carry over into
    // the later ones.
    CDocument* match = nullptr;
    EXPECT_EQ(docTemplate->MatchDocType(m.path, match), m.expected);
    EXPECT_EQ(match, m.expected == CDocTemplate::yesAlreadyOpen ? first : nullptr);
  }
  // Neither document was modified, so no question is expected. The pointers first and second must
  // not be used after this.
  app.CloseAllDocuments(FALSE);
  EXPECT_EQ(docTemplate->GetFirstDocPosition(), nullptr);
  EXPECT_EQ(app.m_pMainWnd, nullptr);  // the first frame was the main window: its going ends the loop
  EXPECT_EQ(app.Run(), 0);
}

}  // namespace
