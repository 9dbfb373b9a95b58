/*
 * Implements the HTML body editor: a document that saves either an HTML file or a container, and a
 * view that turns menu, format bar and key events into host commands. Text that has to wait for
 * the page, such as a quoting or print header, is kept in string members and pasted later from a
 * command update, each string being cleared once its paste succeeds. The end of the first
 * navigation posts deferred steps that set design mode and then rebind pictures. Printing is
 * either queued for a worker thread, through state shared by the views, or done in place.
 */
#include "editors/html_editor.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "cheapcvl/file_names.h"
#include "cheapcvl/pmf.h"
#include "docking/tool_frame.h"
#include "editor_strings.h"
#include "editors/body_texts.h"
#include "editors/editor_dialogs.h"
#include "editors/editors_ids.h"
#include "foundation/fs_operations.h"
#include "htmlhost/editor.h"
#include "atl/atlbase.h"
#include "win32/utf.h"
#include "win32/file_system.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

IMPLEMENT_DYNCREATE(CHTMLEditDoc, CHtmlEditDoc)
IMPLEMENT_DYNCREATE(CHTMLEditView, CHtmlEditView)

namespace {

using namespace htmlhost;

constexpr UINT kDeferCheckPastePrint = 1324;
constexpr int kHandOffPrintDirect = 52, kHandOffPrintDialog = 58;

std::string Utf8(LPCWSTR s) { return s ? win32::Utf16ToUtf8(std::u16string_view(s)) : std::string(); }
std::string Utf8(const CString& s) { return Utf8(static_cast<LPCWSTR>(s)); }
CString Wide(const std::string& s) { return CString(win32::Utf8ToUtf16(s).c_str()); }
// Goes through CStringA, unlike Utf8, which is used for text pasted into the page; the save path
// takes this way.
std::string Narrow(LPCWSTR s) { return std::string(CStringA(s).GetString()); }

// The print hand-offs: queued on the user interface, run one after the other by one worker, so
// that a second request never waits for the first.
struct PrintHandOffs {
  struct Job {
    editors::BodyFrame* frame;
    CHTMLEditView* view;
    std::uint32_t journalId;
    int eventCode;
  };
  // Guards queue, current and running, which both the worker and the user interface touch.
  std::mutex lock;
  std::condition_variable idle;
  std::deque<Job> queue;
  CHTMLEditView* current = nullptr;
  bool running = false;
  std::thread worker;

  void Add(const Job& job) {
    std::unique_lock<std::mutex> l(lock);
    queue.push_back(job);
    // A running worker picks the new job up itself: it tests the queue under this same lock before
    // it clears running.
    if (running) return;
    running = true;
    // The join is needed because assigning over a joinable std::thread ends the program. Holding
    // the lock here cannot deadlock, since Run does not take it again after clearing running.
    if (worker.joinable()) worker.join();  // it has ended: running was false
    worker = std::thread([this] { Run(); });
  }
  void Run() {
    std::unique_lock<std::mutex> l(lock);
    while (!queue.empty()) {
      const Job job = queue.front();
      queue.pop_front();
      current = job.view;
      // Printing runs without the lock, so the user interface can meanwhile queue jobs or call
      // Forget.
      l.unlock();
      job.frame->PrintStoredMessage(job.journalId, job.eventCode);
      l.lock();
    }
    current = nullptr;
    running = false;
    idle.notify_all();
  }
  // Drops the view pointer but not the job, which still prints. Afterwards PrintHandOffView
  // returns null for that job instead of a view that may be gone.
  void Forget(CHTMLEditView* view) {
    std::lock_guard<std::mutex> l(lock);
    if (current == view) current = nullptr;
    for (Job& job : queue)
      if (job.view == view) job.view = nullptr;
  }
  ~PrintHandOffs() {
    // Waits until the queue is drained; destroying a joinable std::thread would end the program.
    if (worker.joinable()) worker.join();
  }
};

PrintHandOffs& HandOffs() {
  static PrintHandOffs h;
  return h;
}

}  // namespace

UINT EditorDeferredMessage() {
  // The system returns the same number for the same string, so one registration is enough for the
  // process.
  static const UINT id = ::RegisterWindowMessageW(u"VELDRA!");
  return id;
}

// ---- CHTMLEditDoc

CHTMLEditView* CHTMLEditDoc::GetHtmlView() const { return dynamic_cast<CHTMLEditView*>(GetView()); }

BOOL CHTMLEditDoc::OnNewDocument() { return CHtmlEditDoc::OnNewDocument(); }

namespace {
// Blanks, line breaks and non-breaking spaces only (UTF-8).
bool BlankText(const std::string& text) {
  // A non-breaking space is two bytes in UTF-8, so the pair is tested before the single characters
  // and its second byte skipped. Empty text counts as blank.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\xc2\xa0") == 0) {
      ++i;
      continue;
    }
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
  }
  return true;
}
}  // namespace

// Takes one of two routes. Without attachments and with an .htm or .html target, the base class
// writes the file. Otherwise the plain text and the HTML go into temporary files, which
// WriteBodyContainer packs into the target together with the attachments.
BOOL CHTMLEditDoc::OnSaveDocument(LPCWSTR lpszPathName) {
  editors::BodyFrame& frame = Frame();
  CHTMLEditView* view = GetHtmlView();
  const std::string target = Narrow(lpszPathName);
  std::vector<CVL_FILESPEC> attachments = frame.Attachments();
  const bool htmlTarget = (target.size() > 4 && strcasecmp(target.c_str() + target.size() - 4, ".htm") == 0) ||
                          (target.size() > 5 && strcasecmp(target.c_str() + target.size() - 5, ".html") == 0);
  if (attachments.empty() && htmlTarget) {
    // Blank means no text in the body: the file itself always holds markup.
    const BOOL ok = CHtmlEditDoc::OnSaveDocument(lpszPathName);
    // The file is already written at this point. FALSE makes DoSave delete it when the user has
    // just chosen the name; a forwarded message may have a blank body.
    if (ok && view && frame.Mode() != editors::kModeForward && BlankText(view->GetHtmlDocument().BodyInnerText())) {
      editors::EditorMessageBox(frame.Window() ? frame.Window() : view, IDS_EDITOR_EMPTY_FILE, MB_ICONINFORMATION | MB_OK);
      return FALSE;
    }
    return ok;
  }
  if (!view) return FALSE;
  // The plain text and the HTML into temporary files.
  std::string txtFile, htmFile;
  const std::string text = view->PlainText();  // the user's clipboard stays as it was
  // Empty text makes no file, and the empty name then counts as blank below.
  if (!text.empty() && cvl_MakeTempFilename(txtFile, "txt")) {
    std::FILE* f = std::fopen(txtFile.c_str(), "wb+");
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  if (!cvl_MakeTempFilename(htmFile, "htm")) return FALSE;
  const bool emptyHtml = BlankText(view->GetHtmlDocument().BodyInnerText());
  // Opening with trunc and closing at once leaves a file of zero bytes, where SaveToFile would
  // write markup.
  if (emptyHtml)
    std::ofstream(htmFile, std::ios::binary | std::ios::trunc);
  else if (!view->GetHtmlDocument().SaveToFile(htmFile))
    return FALSE;
  // The plain text alone decides whether body parts are stored; a blank one leaves just the
  // attachments.
  const bool blank = txtFile.empty() || editors::BlankTextFile(txtFile);
  std::vector<editors::BodyPart> body;
  if (!blank) {
    // The text part comes first, marked as the alternative, with format 0 so that
    // WriteBodyContainer detects it. The HTML part below names its format, which skips detection.
    body.push_back({txtFile, "body.txt", PMF_FLAG_BODY | PMF_FLAG_ALTERNATIVE, 0});
    // Pictures go with the body only when the user put them in during this session: a received
    // body's references to local files attach nothing.
    for (const std::string& source : editors::PictureSources(htmFile)) {
      if (!view->InsertedPictures().count(source) || !Vo::FsFileExists(source.c_str())) continue;
      frame.AddAttachment(source, source);
      // The local list was fetched before this loop, so the picture is added here as well as to
      // the frame. Format and flags can stay 0, as WriteBodyContainer sets both for attachments.
      attachments.push_back(cvl_MakeFileSpec(source.c_str(), source.c_str(), 0, 0, 0));
    }
    body.push_back({htmFile, "body.htm", PMF_FLAG_BODY, CVL_MSK_BIN});
  }
  const bool ok = editors::WriteBodyContainer(target, body, attachments);
  // The temporary files are removed before the result is looked at, so a failed container leaves
  // none behind.
  if (!txtFile.empty()) std::remove(txtFile.c_str());
  std::remove(htmFile.c_str());
  if (!ok) return FALSE;
  // With neither body nor attachments the container is replaced by a file holding a single space.
  if (blank && attachments.empty()) std::ofstream(target, std::ios::binary | std::ios::trunc) << ' ';
  frame.ResetRepresentationPosition();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CHTMLEditDoc::SaveModified() {
  // An unmodified document may close without a question; otherwise the answer decides, and FALSE
  // keeps it open.
  if (!IsModified()) return TRUE;
  return editors::AskToSaveChanges(*this, GetView());
}

BOOL CHTMLEditDoc::DoSave(LPCWSTR lpszPathName, BOOL bReplace) {
  CString path(lpszPathName ? lpszPathName : u"");
  // An empty or null path means the user is asked for a name, and AfterSave runs just in that
  // case.
  const bool asked = path.IsEmpty();
  if (asked && !Frame().PromptSaveFileName(path, bReplace)) return FALSE;
  editors::WaitCursor wait(*this);
  if (OnSaveDocument(path)) {
    if (asked) Frame().AfterSave(path);
    return TRUE;
  }
  // Cleans up after a failed save under a name the user was asked for. A path given by the caller
  // is left alone, since it may be an older file.
  if (asked) ::DeleteFileW(path);
  return FALSE;
}

// ---- CHTMLEditView

BEGIN_DHTMLEDITING_CMDMAP(CHTMLEditView)
  DHTMLEDITING_CMD_ENTRY(ID_EDIT_COPY, IDM_COPY)
  DHTMLEDITING_CMD_ENTRY(ID_EDIT_CUT, IDM_CUT)
  DHTMLEDITING_CMD_ENTRY(ID_EDIT_UNDO, IDM_UNDO)
  DHTMLEDITING_CMD_ENTRY(ID_EDIT_REDO, IDM_REDO)
  DHTMLEDITING_CMD_ENTRY(ID_EDIT_SELECT_ALL, IDM_SELECTALL)
  DHTMLEDITING_CMD_ENTRY(ID_EDIT_FIND, IDM_FIND)
  DHTMLEDITING_CMD_ENTRY(ID_EDIT_REPLACE, IDM_REPLACE)
  DHTMLEDITING_CMD_ENTRY(ID_EDITOR_FONT_HTML, IDM_FONT)
END_DHTMLEDITING_CMDMAP()

namespace {
// ON_REGISTERED_MESSAGE refers to a variable, as the number is not known until run time.
const UINT g_deferredMessage = EditorDeferredMessage();
}  // namespace

BEGIN_MESSAGE_MAP(CHTMLEditView, CHtmlEditView)
  ON_COMMAND(ID_EDITOR_BOLD, OnBold)
  ON_COMMAND(ID_EDITOR_ITALIC, OnItalic)
  ON_COMMAND(ID_EDITOR_UNDERLINE, OnUnderline)
  ON_COMMAND(ID_EDITOR_LEFT, OnLeft)
  ON_COMMAND(ID_EDITOR_CENTER, OnCenter)
  ON_COMMAND(ID_EDITOR_RIGHT, OnRight)
  ON_COMMAND(ID_EDITOR_JUSTIFY, OnFormatBlock)
  ON_COMMAND(ID_EDITOR_BULLETS, OnBullets)
  ON_COMMAND(ID_EDITOR_NUMBERS, OnNumbers)
  ON_COMMAND(ID_EDITOR_INDENT, OnIndent)
  ON_COMMAND(ID_EDITOR_OUTDENT, OnOutdent)
  ON_COMMAND(ID_EDIT_PASTE_SPECIAL, OnPasteSpecial)
  ON_COMMAND(ID_EDIT_PASTE, OnPaste)
  ON_COMMAND(ID_EDITOR_PICTURE, OnInsertPicture)
  ON_COMMAND(ID_EDITOR_DATETIME, OnInsertDateTime)
  ON_COMMAND(ID_EDITOR_SIGNATURE1, OnAddSignature1)
  ON_COMMAND(ID_EDITOR_SIGNATURE2, OnAddSignature2)
  ON_COMMAND(ID_EDITOR_SIGNATURE3, OnAddSignature3)
  ON_COMMAND(ID_EDITOR_SIGNATURE4, OnAddSignature4)
  ON_COMMAND(ID_EDITOR_REPLY, OnDocviewReply)
  ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
  ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrintDirect)
  ON_MESSAGE(kDeferCheckPastePrint, OnDeferCheckPastePrint)
  ON_REGISTERED_MESSAGE(g_deferredMessage, OnDeferredStep)
  ON_NOTIFY_EX_RANGE(kHtmlBarSetChar, ID_EDITOR_FORMATBAR_HTML, ID_EDITOR_FORMATBAR_HTML, OnFormatBarNotify)
  ON_NOTIFY_EX_RANGE(kHtmlBarGetChar, ID_EDITOR_FORMATBAR_HTML, ID_EDITOR_FORMATBAR_HTML, OnFormatBarNotify)
  ON_NOTIFY_EX_RANGE(static_cast<UINT>(kHtmlBarReturn), ID_EDITOR_FORMATBAR_HTML, ID_EDITOR_FORMATBAR_HTML,
                     OnFormatBarNotify)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_BOLD, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_ITALIC, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_UNDERLINE, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_LEFT, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_CENTER, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_RIGHT, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_JUSTIFY, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_NUMBERS, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE_SPECIAL, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdateHtmlCommand)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_BULLETS, OnUpdateBullets)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_INDENT, OnUpdateNotReadOnly)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_OUTDENT, OnUpdateNotReadOnly)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_DATETIME, OnUpdateNotReadOnly)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_SIGNATURE1, OnUpdateSignature)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_SIGNATURE2, OnUpdateSignature)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_SIGNATURE3, OnUpdateSignature)
  ON_UPDATE_COMMAND_UI(ID_EDITOR_SIGNATURE4, OnUpdateSignature)
END_MESSAGE_MAP()

namespace {

// The host command behind each formatting command, and the one whose state its update shows.
struct HtmlCommand {
  // The message map ID is the key; state names the host command whose status drives the check mark
  // and enabling.
  UINT id;
  long exec;
  long state;
};
constexpr HtmlCommand kHtmlCommands[] = {
    {ID_EDITOR_BOLD, IDM_BOLD, IDM_BOLD},
    {ID_EDITOR_ITALIC, IDM_ITALIC, IDM_ITALIC},
    {ID_EDITOR_UNDERLINE, IDM_UNDERLINE, IDM_UNDERLINE},
    {ID_EDITOR_LEFT, IDM_JUSTIFYLEFT, IDM_JUSTIFYLEFT},
    {ID_EDITOR_CENTER, IDM_JUSTIFYCENTER, IDM_JUSTIFYCENTER},
    {ID_EDITOR_RIGHT, IDM_JUSTIFYRIGHT, IDM_JUSTIFYRIGHT},
    {ID_EDITOR_JUSTIFY, IDM_JUSTIFYFULL, IDM_JUSTIFYRIGHT},
    {ID_EDITOR_BULLETS, IDM_UNORDERLIST, IDM_UNORDERLIST},
    {ID_EDITOR_NUMBERS, IDM_ORDERLIST, IDM_ORDERLIST},
    {ID_EDIT_PASTE_SPECIAL, IDM_PASTESPECIAL, IDM_PASTESPECIAL},
    {ID_EDIT_PASTE, IDM_PASTE, IDM_PASTE},
};

const HtmlCommand* FindHtmlCommand(UINT id) {
  for (const HtmlCommand& c : kHtmlCommands)
    if (c.id == id) return &c;
  // Null tells OnUpdateHtmlCommand to leave the item as it is.
  return nullptr;
}

// The list state when Return went down (the first of ordered, unordered, indent, outdent that is
// latched; 0 when none), shared by every HTML view.
long g_nReturnListState = 0;

}  // namespace

CHTMLEditView::CHTMLEditView() = default;

// The hand-off queue may still hold this view's address.
CHTMLEditView::~CHTMLEditView() { HandOffs().Forget(this); }

CHTMLEditDoc* CHTMLEditView::GetDocument() const { return dynamic_cast<CHTMLEditDoc*>(m_pDocument); }

editors::BodyFrame& CHTMLEditView::Frame() const {
  CHTMLEditDoc* doc = GetDocument();
  // A view without a document gets the shared default frame, so callers need no null check.
  return doc ? doc->Frame() : editors::DefaultBodyFrame();
}

BOOL CHTMLEditView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  // A class is registered just when none was chosen; CS_DBLCLKS is what makes Windows send double
  // clicks.
  if (!cs.lpszClass)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_IBEAM), ::GetSysColorBrush(COLOR_WINDOW));
  return CHtmlEditView::PreCreateWindow(cs);
}

void CHTMLEditView::Exec(long id, LPCWSTR arg) { ExecCommand(id, arg); }

// Runs the command when the host reports it as both supported and enabled, and returns false
// otherwise. Exec skips this test and drops the result.
bool CHTMLEditView::ExecIfEnabled(long id, LPCWSTR arg) {
  const long status = QueryStatus(id);
  if (!(status & OLECMDF_SUPPORTED) || !(status & OLECMDF_ENABLED)) return false;
  return SUCCEEDED(ExecCommand(id, arg));
}

bool CHTMLEditView::Latched(long id) { return (QueryStatus(id) & OLECMDF_LATCHED) != 0; }

void CHTMLEditView::OnBold() { Exec(IDM_BOLD); }
void CHTMLEditView::OnItalic() { Exec(IDM_ITALIC); }
void CHTMLEditView::OnUnderline() { Exec(IDM_UNDERLINE); }
void CHTMLEditView::OnLeft() { ExecIfEnabled(IDM_JUSTIFYLEFT); }
void CHTMLEditView::OnCenter() { ExecIfEnabled(IDM_JUSTIFYCENTER); }
void CHTMLEditView::OnRight() { ExecIfEnabled(IDM_JUSTIFYRIGHT); }
void CHTMLEditView::OnFormatBlock() { ExecIfEnabled(IDM_JUSTIFYFULL); }
void CHTMLEditView::OnBullets() { Exec(IDM_UNORDERLIST); }
void CHTMLEditView::OnNumbers() { Exec(IDM_ORDERLIST); }
void CHTMLEditView::OnIndent() { Exec(IDM_INDENT); }
void CHTMLEditView::OnOutdent() { Exec(IDM_OUTDENT); }
void CHTMLEditView::OnPasteSpecial() { Exec(IDM_PASTESPECIAL); }

void CHTMLEditView::OnPaste() {
  Exec(IDM_PASTE);
  // Adds an empty paragraph behind the pasted content; the left key then steps the caret back.
  pasteHTML("<DIV>&nbsp;</DIV>", FALSE, FALSE);
  OnKeyDown(VK_LEFT, 1, 0);
}

void CHTMLEditView::OnInsertPicture() {
  HtmlDocument& doc = GetHtmlDocument();
  // The image command does not report what it inserted, so the sources before and after are
  // compared. A picture whose source the body already had is therefore not recorded anew.
  std::set<std::string> before;
  for (std::size_t i = 0; i < doc.Images().size(); ++i) before.insert(doc.ImageSrc(i));
  if (FAILED(ExecCommand(IDM_IMAGE))) return;
  for (std::size_t i = 0; i < doc.Images().size(); ++i)
    if (const std::string src = doc.ImageSrc(i); !before.count(src)) AddInsertedPicture(src);
}

void CHTMLEditView::AddInsertedPicture(const std::string& source) {
  m_insertedPictures.insert(source.rfind("file:///", 0) == 0 ? source.substr(8) : source);
}

void CHTMLEditView::OnInsertDateTime() {
  CDateDialog dlg(this);
  // The entry is plain text, so it is escaped before it goes in as HTML.
  if (dlg.DoModal() == IDOK) pasteHTML(editors::HtmlEscape(Utf8(dlg.m_strSel)), FALSE, FALSE);
}

void CHTMLEditView::OnUpdateHtmlCommand(CCmdUI* ui) {
  const HtmlCommand* c = FindHtmlCommand(ui->m_nID);
  if (!c) return;
  const long status = QueryStatus(c->state);
  ui->SetCheck((status & OLECMDF_LATCHED) ? 1 : 0);
  // The host may allow a command that the editor must still refuse while it is read-only.
  ui->Enable((status & OLECMDF_ENABLED) && !m_bReadOnly);
}

void CHTMLEditView::OnUpdateNotReadOnly(CCmdUI* ui) { ui->Enable(!m_bReadOnly); }

void CHTMLEditView::OnUpdateSignature(CCmdUI* ui) { ui->Enable(!m_bReadOnly && Frame().LoggedIn()); }

void CHTMLEditView::OnUpdateBullets(CCmdUI* ui) {
  // The update of this button also drives the pending pastes: they are tried each time it runs,
  // until the page accepts them. Taking the handler out of the message map would leave the quoting
  // header and the initial HTML waiting.
  RunPendingInsertions();
  OnUpdateHtmlCommand(ui);
}

// ---- Showing a document

void CHTMLEditView::OnInitialUpdate() {
  CHtmlEditView::OnInitialUpdate();
  ExecCommand(IDM_AUTOURLDETECT_MODE, u"1");
  CHTMLEditDoc* doc = GetDocument();
  // Without a file a blank page is loaded, and OnNavigateComplete2 then gives it the starting
  // paragraph.
  if (!doc || doc->GetPathName().IsEmpty()) {
    SetWindowText(u"CHTMLEditView");
    Navigate2(u"about:blank");
  }
}

void CHTMLEditView::OnNavigateComplete2(LPCWSTR strURL) {
  CHtmlEditView::OnNavigateComplete2(strURL);
  // The first finished navigation posts step 0 with the wanted design mode; later ones do not post
  // it again.
  if (!m_bNavigateComplete) {
    m_bNavigateComplete = TRUE;
    PostMessage(EditorDeferredMessage(), 0, m_bReadOnly ? 0 : 1);
  }
  if (!m_bReadOnly && strURL && CString(strURL).CompareNoCase(u"about:blank") == 0) {
    // Switched on before the paste and not left to the deferred step. That step later finds the
    // mode already set and leaves the caret where it is put below.
    SetDesignMode(TRUE);
    const editors::BodyFrame& frame = Frame();
    pasteHTML(editors::NewBodyHtml(Utf8(frame.EditorFace()), frame.EditorHtmlSize()), TRUE, FALSE);
    // Typing goes into that paragraph, after its space.
    for (const auto& child : GetHtmlDocument().Body().children)
      if (child->IsElement("div") && !child->children.empty() && child->children.front()->kind == NodeKind::Text) {
        Node* text = child->children.front().get();
        GetEditor().SetCaret(Position{text, text->text.size()});
        break;
      }
  }
  // Loading and the starting paragraph are not edits by the user.
  if (CHTMLEditDoc* doc = GetDocument()) doc->SetModifiedFlag(FALSE);
}

void CHTMLEditView::SetReadOnly(BOOL readOnly) {
  m_bReadOnly = readOnly;
  // Before the first navigation nothing is posted, because OnNavigateComplete2 will post the step
  // with the value stored here.
  if (m_bNavigateComplete) PostMessage(EditorDeferredMessage(), 0, readOnly ? 0 : 1);
}

BOOL CHTMLEditView::PreTranslateMessage(MSG* pMsg) {
  // Handled before dispatch; TRUE stops the message, so the message map entry does not run the
  // step a second time.
  if (pMsg->hwnd == m_hWnd && pMsg->message == EditorDeferredMessage()) {
    OnDeferredStep(pMsg->wParam, pMsg->lParam);
    return TRUE;
  }
  if (pMsg->hwnd == m_hWnd && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_TAB) {
    // Tab inserts three non-breaking spaces, and TRUE keeps the key from the base class.
    pasteHTML("&nbsp;&nbsp;&nbsp;", FALSE, FALSE);
    return TRUE;
  }
  auto listState = [this] {
    for (long id : {IDM_ORDERLIST, IDM_UNORDERLIST, IDM_INDENT, IDM_OUTDENT})
      if (Latched(id)) return id;
    return 0L;
  };
  // Notes on key down whether a list or indent is active, before the host acts on Return.
  if (pMsg->hwnd == m_hWnd && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) g_nReturnListState = listState();
  if (pMsg->hwnd == m_hWnd && pMsg->message == WM_KEYUP && pMsg->wParam == VK_RETURN && g_nReturnListState != 0) {
    g_nReturnListState = 0;
    // A state that was set on key down and is now 0 means Return has ended the list. For example,
    // Return on an empty bullet turns bullets off, and a fresh paragraph is then pasted with the
    // caret stepped back.
    if (listState() == 0) {
      pasteHTML("<DIV>&nbsp;</DIV>", FALSE, FALSE);
      OnKeyDown(VK_LEFT, 1, 0);
    }
  }
  return CHtmlEditView::PreTranslateMessage(pMsg);
}

LRESULT CHTMLEditView::OnDeferredStep(WPARAM step, LPARAM on) {
  if (step == 0) {
    if (GetDesignMode() != (on != 0)) SetDesignMode(on != 0);  // switching again would lose the caret
    // Step 1 is posted, not called, so that pictures are rebound in a later message, after the
    // mode switch.
    PostMessage(EditorDeferredMessage(), 1, 0);
  } else if (step == 1) {
    RebindImageSources();
  }
  return 0;
}

// Points pictures that refer to a part of the stored message by name at the file extracted for
// that part. It changes nothing when the frame has no message path or the container cannot be
// opened.
void CHTMLEditView::RebindImageSources() {
  editors::BodyFrame& frame = Frame();
  const std::string path = frame.MessagePath();
  PMF_HANDLE_PTR pmf;
  if (path.empty() || PMF_OpenReadOem(path.c_str(), pmf) != 0 || !pmf) {
    PMF_Close(pmf);
    return;
  }
  // The container was opened just to test that it can be read; the parts come from the frame.
  PMF_Close(pmf);
  const std::vector<CVL_FILESPEC> parts = frame.ExtractedParts();
  HtmlDocument& doc = GetHtmlDocument();
  for (std::size_t i = 0; i < doc.Images().size(); ++i) {
    std::string src = doc.ImageSrc(i);
    if (src.rfind("file:///", 0) == 0) src = src.substr(8);
    const CVL_FILESPEC* found = nullptr;
    for (const CVL_FILESPEC& part : parts)
      if (src == part.name) found = &part;
    if (!found) break;
    doc.SetImageSrc(i, found->path);
  }
  ContentChanged();
}

// ---- Insertions

BOOL CHTMLEditView::pasteHTML(const std::string& html, BOOL clearDirty, BOOL atEnd) {
  // Inserts at the caret, or at the end of the body with atEnd. The result reports a paste at the
  // caret; appending leaves it FALSE, so a caller that tests the result must not pass atEnd.
  HtmlDocument& doc = GetHtmlDocument();
  BOOL result = FALSE;
  if (atEnd)
    doc.InsertAdjacentHtml("beforeEnd", html);
  else
    result = GetEditor().PasteHtml(html) ? TRUE : FALSE;
  if (clearDirty) {
    doc.SaveWithoutTarget();
  } else if (CHTMLEditDoc* d = GetDocument()) {
    // Without clearDirty the insertion counts as an edit, and closing will ask about saving.
    d->SetModifiedFlag(TRUE);
  }
  ContentChanged();
  return result;
}

std::string CHTMLEditView::PlainText() {
  HtmlEditor& editor = GetEditor();
  // Reading the text means selecting the whole body, so the caret is remembered and put back
  // afterwards.
  const Position caret = editor.Caret();
  editor.SelectAll();
  const std::string utf8 = editor.SelectionText();
  editor.SetCaret(caret);
  return std::string(CStringA(Wide(utf8)).GetString());
}

std::string CHTMLEditView::GetTextData() {
  // Works through the clipboard and so replaces its contents; PlainText reads the selection
  // directly and is the one used for saving.
  HtmlEditor& editor = GetEditor();
  const Position caret = editor.Caret();
  if (QueryStatus(IDM_SELECTALL) & OLECMDF_ENABLED) editor.SelectAll();
  editor.Copy();
  editor.SetCaret(caret);
  std::string text;
  if (::IsClipboardFormatAvailable(CF_TEXT) && ::OpenClipboard(m_hWnd)) {
    if (HANDLE h = ::GetClipboardData(CF_TEXT))
      if (const char* p = static_cast<const char*>(::GlobalLock(h))) {
        // Copied while the memory is locked. The handle belongs to the clipboard and must not be
        // freed here.
        text = p;
        ::GlobalUnlock(h);
      }
    ::CloseClipboard();
  }
  return text;
}

void CHTMLEditView::RunPendingInsertions() {
  // The paste comes last in the condition, so it is tried just for an editable view with text
  // waiting. A failed paste keeps the text for the next update.
  if (!m_bReadOnly && !m_strSendInformation.empty() && pasteHTML(m_strSendInformation, TRUE, FALSE)) {
    m_strSendInformation.clear();
    // A forwarded message is sent by a posted command once its header is in. Otherwise ten up keys
    // bring the caret back towards the empty paragraph above the quoted header.
    if (Frame().Mode() == editors::kModeForward)
      Frame().PostCommand(ID_EDITOR_SEND);
    else
      for (int i = 0; i < 10; ++i) OnKeyDown(VK_UP, 1, 0);
  }
  // Not tied to m_bReadOnly, so a print header also goes into a read-only view.
  DeferCheckPastePrint();
  if (!m_bReadOnly && !m_strInitialHtml.IsEmpty() && pasteHTML(Utf8(m_strInitialHtml), FALSE, FALSE))
    m_strInitialHtml.Empty();
}

void CHTMLEditView::DeferCheckPastePrint() {
  if (m_strPrintHeader.empty() || !pasteHTML(m_strPrintHeader, TRUE, FALSE)) return;
  // Cleared before the command is posted, so the header is pasted once even if this runs again
  // before printing starts.
  m_strPrintHeader.clear();
  PostMessage(WM_COMMAND, Frame().Mode() == editors::kModePrintDialog ? ID_FILE_PRINT : ID_FILE_PRINT_DIRECT, 0);
}

LRESULT CHTMLEditView::OnDeferCheckPastePrint(WPARAM, LPARAM) {
  DeferCheckPastePrint();
  return 0;
}

void CHTMLEditView::SetSendInformation(LPCWSTR from, LPCWSTR date, LPCWSTR to, LPCWSTR cc, LPCWSTR subject) {
  const message::SendInformation info{Utf8(from), Utf8(date), Utf8(to), Utf8(cc), Utf8(subject)};
  // Builds and stores the text without pasting it; RunPendingInsertions does that when the page
  // can take it.
  m_strSendInformation = editors::QuotingHeaderHtml(info, Utf8(Frame().EditorFace()), Frame().EditorHtmlSize());
}

void CHTMLEditView::SetPrintHeader(LPCWSTR from, LPCWSTR date, LPCWSTR to, LPCWSTR cc, LPCWSTR subject,
                                   LPCWSTR attachments) {
  const message::SendInformation info{Utf8(from), Utf8(date), Utf8(to), Utf8(cc), Utf8(subject)};
  // Stored likewise. DeferCheckPastePrint pastes it and then posts the print command for the
  // frame's mode.
  m_strPrintHeader = editors::PrintHeaderHtml(info, Utf8(attachments));
}

void CHTMLEditView::SetSignature(BOOL automatic, int number, int choice, BOOL atEnd) {
  editors::BodyFrame& frame = Frame();
  const directory::SignatureSettings s = frame.Signatures();
  editors::SignatureRequest r;
  r.automatic = automatic;
  r.number = number;
  r.choice = choice;
  r.allUsers = frame.AllRecipientsServerUsers();
  // m_bSignatureAdded blocks a second automatic signature, while a request by number still goes
  // through.
  const std::optional<int> index = editors::ChooseSignature(s, r, m_bSignatureAdded);
  if (!index) return;
  pasteHTML(editors::SignatureHtml(s.texts[static_cast<std::size_t>(*index)], automatic), automatic, atEnd);
  // A signature the user did not ask for must not lead to a question about saving, so the document
  // is marked unmodified.
  if (automatic)
    if (CHTMLEditDoc* doc = GetDocument()) doc->SetModifiedFlag(FALSE);
  m_bSignatureAdded = TRUE;
}

// Takes an index from 0 to 3 straight from the menu handlers. ChooseSignature is passed by, so the
// SMS and default settings play no part.
void CHTMLEditView::AddSignature(int index) {
  const directory::SignatureSettings s = Frame().Signatures();
  const std::string& text = s.texts[static_cast<std::size_t>(index)];
  if (text.empty()) return;
  pasteHTML(editors::SignatureHtml(text, false), FALSE, FALSE);
  m_bSignatureAdded = TRUE;
}

void CHTMLEditView::OnAddSignature1() { AddSignature(0); }
void CHTMLEditView::OnAddSignature2() { AddSignature(1); }
void CHTMLEditView::OnAddSignature3() { AddSignature(2); }
void CHTMLEditView::OnAddSignature4() { AddSignature(3); }

// ---- Format bar

BOOL CHTMLEditView::OnFormatBarNotify(UINT, NMHDR* hdr, LRESULT* result) {
  // The cast relies on the notification header standing at the start of HtmlBarCharNotify.
  auto* n = reinterpret_cast<HtmlBarCharNotify*>(hdr);
  switch (static_cast<int>(hdr->code)) {
    case kHtmlBarGetChar: {
      const std::u16string face = static_cast<LPCWSTR>(QueryValue(IDM_FONTNAME));
      std::memset(n->cf.szFaceName, 0, sizeof n->cf.szFaceName);
      // Copies at most LF_FACESIZE - 1 characters into the zeroed field, so the name stays
      // terminated.
      face.copy(reinterpret_cast<char16_t*>(n->cf.szFaceName), std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
      const CString size = QueryValue(IDM_FONTSIZE);
      // The host gives the HTML size as a digit, so "3" becomes 3: yHeight carries that size here
      // and not a height in twips. An empty answer gives 0.
      n->cf.yHeight = size.IsEmpty() ? 0 : static_cast<short>(size[0] - u'0');
      break;
    }
    case kHtmlBarSetChar: {
      editors::WaitCursor wait(*this);
      auto ready = [this](long id) {
        const long s = QueryStatus(id);
        return (s & OLECMDF_SUPPORTED) && (s & OLECMDF_ENABLED);
      };
      // Attributes whose mask bit is not set are left alone, so changing the size keeps face and
      // colour.
      if ((n->cf.dwMask & CFM_SIZE) && ready(IDM_FONTSIZE)) {
        CString v;
        v.Format(u"%d", static_cast<short>(n->cf.yHeight));
        ExecCommand(IDM_FONTSIZE, v);
      }
      if ((n->cf.dwMask & CFM_FACE) && ready(IDM_FONTNAME)) ExecCommand(IDM_FONTNAME, n->cf.szFaceName);
      if ((n->cf.dwMask & CFM_COLOR) && ready(IDM_FORECOLOR)) {
        CString v;
        // The colour goes over as the decimal value of the COLORREF, with red in the low byte:
        // pure red is "255".
        v.Format(u"%u", static_cast<unsigned>(n->cf.crTextColor));
        ExecCommand(IDM_FORECOLOR, v);
      }
      break;
    }
    case kHtmlBarReturn: SetFocus(); break;
    // FALSE for an unknown code lets other handlers see the notification.
    default: return FALSE;
  }
  *result = 1;
  return TRUE;
}

// ---- Menus

void CHTMLEditView::OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) {
  const int mode = Frame().Mode();
  // Frames made for printing or forwarding skip activation and menus altogether.
  if (mode == editors::kModePrint || mode == editors::kModeForward || mode == editors::kModePrintDialog) return;
  // The base class takes part in window mode alone, while the menus below are merged in the other
  // remaining modes too, except preview.
  if (mode == editors::kModeWindow) CHtmlEditView::OnActivateView(bActivate, pActivateView, pDeactiveView);
  if (bActivate && pActivateView == this && mode != editors::kModePreview)
    Frame().MergeViewMenus(IDM_EDITOR_OPTIONS, IDM_EDITOR_HTML_TEXT, IDS_EDITOR_HTML_TEXT_TITLE);
}

// ---- Printing

CHTMLEditView* CHTMLEditView::PrintHandOffView() {
  // The worker changes current on its own thread, so it is read under the lock. Null means no job
  // is running or its view has been forgotten.
  std::lock_guard<std::mutex> l(HandOffs().lock);
  return HandOffs().current;
}

std::size_t CHTMLEditView::PendingPrintHandOffs() {
  std::lock_guard<std::mutex> l(HandOffs().lock);
  return HandOffs().queue.size() + (HandOffs().running ? 1 : 0);  // the queued ones and the one running
}

void CHTMLEditView::WaitForPrintHandOffs() {
  std::unique_lock<std::mutex> l(HandOffs().lock);
  // The predicate covers wake-ups without cause and returns at once when nothing runs. The calling
  // thread is blocked until the queue is empty.
  HandOffs().idle.wait(l, [] { return !HandOffs().running; });
}

void CHTMLEditView::HandOffPrint(int eventCode) {
  // A mode-6 print frame takes the view of the running hand-off as its parent.
  CToolFrame::s_printSourceView = [] { return static_cast<CWnd*>(CHTMLEditView::PrintHandOffView()); };
  // The journal ID is read now and stored in the job. The frame is stored by address, so it must
  // live until the job has run.
  HandOffs().Add({&Frame(), this, Frame().JournalId(), eventCode});
}

void CHTMLEditView::OnFilePrint() {
  const int mode = Frame().Mode();
  // A stored message goes to the worker, unless this frame is itself the one opened to print with
  // the dialog.
  if (Frame().StoredMessage() && mode != editors::kModePrintDialog) return HandOffPrint(kHandOffPrintDialog);
  if (mode == editors::kModePrintDialog && !m_bPrintArmed) {
    // The first call in this mode just arms and posts the check that pastes the header.
    // DeferCheckPastePrint then posts ID_FILE_PRINT, and that second call gets past this test and
    // prints.
    m_bPrintArmed = TRUE;
    PostMessage(kDeferCheckPastePrint);
    return;
  }
  PrintHere(true);
}

void CHTMLEditView::OnFilePrintDirect() {
  const int mode = Frame().Mode();
  // In direct mode the first call arms without posting anything. The command comes again from
  // DeferCheckPastePrint once a waiting header is in, and then prints.
  if (mode == editors::kModePrint && !m_bPrintArmed) {
    m_bPrintArmed = TRUE;
    return;
  }
  if (Frame().StoredMessage() && mode != editors::kModePrint) return HandOffPrint(kHandOffPrintDirect);
  PrintHere(false);
}

namespace {
constexpr LPCWSTR kPageSetupKey = u"Software\\Microsoft\\Internet Explorer\\PageSetup";

CString ReadSetupValue(HKEY key, LPCWSTR name) {
  WCHAR buf[512] = {};
  // One character less than the buffer is offered. As the buffer starts zeroed, a value stored
  // without a terminator still ends properly.
  DWORD size = sizeof buf - sizeof(WCHAR), type = 0;
  if (!key || RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return CString(buf);
}

void WriteSetupValue(HKEY key, LPCWSTR name, const CString& value) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(static_cast<LPCWSTR>(value)),
                 static_cast<DWORD>((value.GetLength() + 1) * sizeof(WCHAR)));
}
}  // namespace

// The browser control takes the header and footer from these per-user registry values. They are
// saved in members and replaced for one print, and PopPrintHeaders writes them back.
void CHTMLEditView::PushPrintHeaders() {
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kPageSetupKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.receive(),
                      nullptr) != ERROR_SUCCESS)
    return;
  m_strSavedHeader = ReadSetupValue(key.get(), u"Header");
  m_strSavedFooter = ReadSetupValue(key.get(), u"Footer");
  // The host fills in &p as the page number and &P as the page count.
  WriteSetupValue(key.get(), u"Header", u"&b Page &p of &P");
  WriteSetupValue(key.get(), u"Footer", u"");
}

void CHTMLEditView::PopPrintHeaders() {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kPageSetupKey, 0, KEY_WRITE, key.receive()) != ERROR_SUCCESS) return;
  // Writes what PushPrintHeaders saved, so it has to run after it.
  WriteSetupValue(key.get(), u"Header", m_strSavedHeader);
  WriteSetupValue(key.get(), u"Footer", m_strSavedFooter);
}

void CHTMLEditView::PrintHere(bool prompt) {
  // This view now prints for itself, so queued jobs must no longer offer it as a parent.
  HandOffs().Forget(this);
  PushPrintHeaders();
  // Makes the call wait until printing is complete. Otherwise PopPrintHeaders could restore the
  // old header while pages are still being made.
  CComVariant wait(static_cast<short>(PRINT_WAITFORCOMPLETION));
  const HRESULT hr =
      ExecWB(OLECMDID_PRINT, prompt ? OLECMDEXECOPT_PROMPTUSER : OLECMDEXECOPT_DONTPROMPTUSER, &wait, nullptr);
  PopPrintHeaders();
  if (SUCCEEDED(hr)) Frame().MarkPrinted();
  const int mode = Frame().Mode();
  // Closes the frame when its mode matches the kind of print, meaning it was opened just for that;
  // an ordinary window stays open.
  if ((prompt && mode == editors::kModePrintDialog) || (!prompt && mode == editors::kModePrint))
    editors::CloseFrameOf(*this);
}

void CHTMLEditView::OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) {
  CHtmlEditView::OnEndPrinting(pDC, pInfo);
  // Covers printing that ends through the framework instead of PrintHere.
  if (Frame().Mode() == editors::kModePrint) editors::CloseFrameOf(*this);
}

// ---- Message editor

void CHTMLEditView::InsertAutomaticSignature(const std::vector<std::string>& recipients) {
  // The number is ignored for an automatic request. Choice is 1 or 0 and so not negative, which
  // means ChooseSignature does not get to its allUsers fallback from here.
  SetSignature(TRUE, -1, Frame().AllServerUsers(recipients) ? 1 : 0, TRUE);
}

bool CHTMLEditView::SaveTo(const std::string& path) {
  CHTMLEditDoc* doc = GetDocument();
  // Saves straight to the path without DoSave's name prompt, wait cursor or clean-up; false also
  // when the view has no document.
  return doc && doc->OnSaveDocument(CString(path.c_str()));
}

// Passes clearDirty, so prepared text does not count as an edit.
void CHTMLEditView::InsertPrepared(const std::string& text) { pasteHTML(text, TRUE, FALSE); }

void CHTMLEditView::SetSendInformation(const message::SendInformation& info) {
  // Widens the UTF-8 fields for the other overload, which converts them back and stores the
  // header.
  SetSendInformation(Wide(info.from), Wide(info.date), Wide(info.to), Wide(info.cc), Wide(info.subject));
}
