// A message window stand-in for the editors' tests, and a frame with a text body or HTML body.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "editors/body_frame.h"
#include "editors/editors_ids.h"
#include "editors/html_editor.h"
#include "editors/rtf_doc.h"
#include "editors/rtf_view.h"
#include "testing/scratch_path.h"

namespace editors_test {

// Lets the body editors run without a real message window. A test sets the plain fields of
// TestFrame to choose what the editors are told, and reads back what they asked for from the log,
// the attachments and the character counts. TextBody and HtmlBody each build a live MFC frame,
// document and view around such a host, and tear them down in their destructors. The document is
// given the host's address, so the host must outlive the body.
struct TestFrame : editors::BodyFrame {
  int mode = editors::kModeWindow;
  std::vector<CVL_FILESPEC> attachments;
  std::string subject;
  std::uint32_t newFormat = CVL_MSK_TXT;
  directory::SignatureSettings signatures;
  bool allUsers = false;
  std::vector<std::string> log;
  CString promptName;  // empty: the save dialog is cancelled

  int Mode() const override { return mode; }
  std::vector<CVL_FILESPEC> Attachments() const override { return attachments; }
  void AddAttachment(const std::string& path, const std::string& name) override {
    // The entry joins the same list that Attachments returns, so an editor sees its own additions
    // on the next call. Only the name is logged, not the path.
    attachments.push_back(cvl_MakeFileSpec(path.c_str(), name.c_str(), 0, 0, 0));
    log.push_back("AddAttachment " + name);
  }
  std::string Subject() const override { return subject; }
  void SetDocumentFileName(const std::string& path) override { log.push_back("SetDocumentFileName " + path); }
  void ResetRepresentationPosition() override { log.push_back("ResetRepresentationPosition"); }
  std::uint32_t NewBodyFormat() const override { return newFormat; }
  // Separate from newFormat, so a test can open a file in one format while new bodies use another.
  std::uint32_t openedFormat = CVL_MSK_TXT;
  std::uint32_t OpenedFileFormat() const override { return openedFormat; }
  bool PromptSaveFileName(CString& name, bool) override {
    // Logged before the cancel check, so a cancelled prompt leaves a trace too. On cancel the
    // caller's name stays untouched.
    log.push_back("PromptSaveFileName");
    if (promptName.IsEmpty()) return false;
    name = promptName;
    return true;
  }
  directory::SignatureSettings Signatures() const override { return signatures; }
  bool AllRecipientsServerUsers() const override { return allUsers; }
  void MergeViewMenus(UINT options, UINT text, UINT) override {
    // The third menu argument is left out of the log; options 1 and text 2 give "Menus 1 2".
    log.push_back("Menus " + std::to_string(options) + " " + std::to_string(text));
  }
  void PostCommand(UINT command) override { log.push_back("PostCommand " + std::to_string(command)); }
  bool stored = false;
  std::string messagePath;
  std::vector<CVL_FILESPEC> extracted;
  std::function<void(std::uint32_t, int)> printStored;
  std::vector<int> characterCounts;
  void ShowCharacterCount(int n) override { characterCounts.push_back(n); }
  bool StoredMessage() const override { return stored; }
  std::uint32_t JournalId() const override { return 4711; }
  std::string MessagePath() const override { return messagePath; }
  std::vector<CVL_FILESPEC> ExtractedParts() const override { return extracted; }
  void PrintStoredMessage(std::uint32_t id, int code) override {
    // Calling an empty std::function would throw, so without a handler the request is dropped.
    if (printStored) printStored(id, code);
  }
};

// A zero high word and a zero lParam make this look like a menu choice. SendMessage returns only
// after the handler has run, so results can be checked at once.
inline void Command(CWnd& view, UINT id) { view.SendMessage(WM_COMMAND, id, 0); }

inline std::string ReadFile(const std::string& path) {
  // Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
  // string, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = testing_support::ScratchPath(name);
  // The temporary stream is closed at the end of this statement, so the bytes are written before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A frame window with a text body view on a new document of the frame's format.
class TextBody {
 public:
  explicit TextBody(TestFrame& host, CRect rect = CRect(0, 0, 500, 300)) {
    doc_ = new CRtfDoc;
    // Set before the window is created, so the view finds the host already in place on its
    // document.
    doc_->SetBodyFrame(&host);
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CRtfView);
    context.m_pCurrentDoc = doc_;
    EXPECT_TRUE(frame_->Create(nullptr, u"Message", WS_OVERLAPPEDWINDOW, rect, nullptr, nullptr, 0, &context));
    // Activates the view and sends its initial update; GetActiveView below relies on this.
    frame_->InitialUpdateFrame(doc_, TRUE);
    view_ = dynamic_cast<CRtfView*>(frame_->GetActiveView());
    // Called by hand because no document template is involved here, and only once the view exists.
    EXPECT_TRUE(doc_->OnNewDocument());
  }
  ~TextBody() {
    // An MFC document deletes itself when its last view goes. Switching that off keeps doc_ valid
    // until the explicit delete below, which would otherwise free it twice.
    doc_->m_bAutoDelete = FALSE;
    frame_->DestroyWindow();
    delete doc_;
  }
  CRtfDoc& Doc() { return *doc_; }
  CRtfView& View() { return *view_; }
  CFrameWnd& Frame() { return *frame_; }
  CRichEditCtrl& Ctrl() { return view_->GetRichEditCtrl(); }
  std::u16string Text() {
    CString s;
    Ctrl().GetWindowText(s);
    return std::u16string(static_cast<LPCWSTR>(s));
  }

 private:
  CRtfDoc* doc_;
  std::unique_ptr<CFrameWnd> frame_ = std::make_unique<CFrameWnd>();  // made by Create: not deleted with its window
  CRtfView* view_ = nullptr;
};

// A frame window with an HTML body view on a new document.
class HtmlBody {
 public:
  explicit HtmlBody(TestFrame& host, CRect rect = CRect(0, 0, 500, 300)) {
    doc_ = new CHTMLEditDoc;
    doc_->SetBodyFrame(&host);
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CHTMLEditView);
    context.m_pCurrentDoc = doc_;
    EXPECT_TRUE(frame_->Create(nullptr, u"Message", WS_OVERLAPPEDWINDOW, rect, nullptr, nullptr, 0, &context));
    frame_->InitialUpdateFrame(doc_, TRUE);
    // Stays null if the active view is of another class, so View and Html need a successful setup.
    // Unlike TextBody, OnNewDocument isn't called here.
    view_ = dynamic_cast<CHTMLEditView*>(frame_->GetActiveView());
  }
  ~HtmlBody() {
    // As in TextBody, destroying the window must not delete the document along with its view.
    doc_->m_bAutoDelete = FALSE;
    frame_->DestroyWindow();
    delete doc_;
  }
  CHTMLEditDoc& Doc() { return *doc_; }
  CHTMLEditView& View() { return *view_; }
  CFrameWnd& Frame() { return *frame_; }
  // Reads the body's inner markup from the view's current document on each call, so edits show up
  // without saving.
  std::string Html() { return view_->GetHtmlDocument().BodyInnerHtml(); }

 private:
  CHTMLEditDoc* doc_;
  std::unique_ptr<CFrameWnd> frame_ = std::make_unique<CFrameWnd>();
  CHTMLEditView* view_ = nullptr;
};

}  // namespace editors_test
