/*
 * Chooses and creates the view for a message body by its kind, and implements the plain text body
 * as an edit control that fills its view. Text is UTF-8 outside and UTF-16 in the control, and
 * loading, quoting and inserting all pass through SetText and Text. Saving writes a plain file, or
 * a message file when there are attachments.
 */
#include "message_ui/body_views.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "message_ui/attachments_view.h"
#include "wave/wave_view.h"
#include "ui_text.h"

namespace message_ui {

namespace {

// Built on the first call, so a maker can be registered even while other static objects are still
// being constructed.
std::map<int, BodyViewMaker>& Makers() {
  static std::map<int, BodyViewMaker> makers;
  return makers;
}

using uitext::NativeOf;

// The edit control's text keeps "\r\n" line ends.
std::string ToEditLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Adds '\r' only where it is missing: "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

void RegisterBodyView(int kind, BodyViewMaker maker) {
  // An empty maker removes the registration, which brings back the built-in view of that kind.
  if (maker) Makers()[kind] = std::move(maker);
  else Makers().erase(kind);
}

CView* MakeBodyView(int kind) {
  // A registered maker goes first; if it returns null, the built-in view is made instead.
  if (auto it = Makers().find(kind); it != Makers().end())
    if (CView* view = it->second()) return view;
  switch (kind) {
    case 3:
    case 6: return new CBlankBodyView;
    case 4: return new CWaveView;
    default: return new CTextBodyView;
  }
}

BEGIN_MESSAGE_MAP(CTextBodyView, CView)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

int CTextBodyView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  edit_.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, CRect(0, 0, 10, 10),
               this, kEditId);
  return 0;
}

void CTextBodyView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  // A size message can arrive before the edit control has been created.
  if (edit_.m_hWnd) edit_.MoveWindow(0, 0, cx, cy);
}

void CTextBodyView::OnSetFocus(CWnd*) {
  if (edit_.m_hWnd) edit_.SetFocus();
}

void CTextBodyView::SetText(const std::string& text) {
  if (edit_.m_hWnd) edit_.SetWindowText(CString(win32::Utf8ToUtf16(ToEditLines(text)).c_str()));
}

std::string CTextBodyView::Text() const {
  CString text;
  if (edit_.m_hWnd) edit_.GetWindowText(text);
  return win32::Utf16ToUtf8(std::u16string_view(text.GetString(), text.GetLength()));
}

bool CTextBodyView::LoadFile(const std::string& path) {
  std::ifstream in(NativeOf(path), std::ios::binary);
  if (!in) return false;
  SetText(std::string(std::istreambuf_iterator<char>(in), {}));
  return true;
}

void CTextBodyView::SetReadOnly(bool readOnly) {
  if (edit_.m_hWnd) edit_.SetReadOnly(readOnly ? TRUE : FALSE);
}

void CTextBodyView::SetLimit(int characters) {
  // The limit holds for what the user types; SetText can still put in a longer text. Zero restores
  // the control's own maximum.
  if (edit_.m_hWnd) edit_.LimitText(characters > 0 ? static_cast<UINT>(characters) : 0);
}

bool CTextBodyView::SaveTo(const std::string& path) {
  const std::string native = NativeOf(path);
  const std::string body = Text();
  if (!attachments_ || attachments_->Entries().Count() == 0) {
    std::ofstream out(native, std::ios::binary | std::ios::trunc);
    out << body;
    return static_cast<bool>(out);
  }
  // Parts are added from files, so the body is first written beside the target and removed at the
  // end. The inner block closes the stream before the file is read.
  const std::string bodyFile = native + ".body.txt";
  {
    std::ofstream out(bodyFile, std::ios::binary | std::ios::trunc);
    out << body;
    if (!out) return false;
  }
  std::error_code ec;
  // Clears an older file at the target; with the error code, a missing one does not throw.
  std::filesystem::remove(native, ec);
  PMF_HANDLE_PTR pmf;
  int rc = PMF_CreateAnsi(native.c_str(), pmf);
  if (rc == CVL_OK) rc = PMF_AddOriginalFile(*pmf, cvl_MakeFileSpec(bodyFile.c_str(), "body.txt", CVL_MSK_ASC, PMF_FLAG_BODY));
  for (const CVL_FILESPEC& e : attachments_->Entries().Entries()) {
    // The first failure stops the adding but not the cleanup below, which still closes the message
    // file and removes the body file.
    if (rc != CVL_OK) break;
    if (e.format == kReferenceFormat) continue;
    const std::string file = NativeOf(e.path);
    rc = PMF_AddOriginalFile(*pmf, cvl_MakeFileSpec(file.c_str(), AttachmentEntries::Label(e).c_str(), e.format,
                                                    PMF_FLAG_ATTACHMENT));
  }
  if (pmf) PMF_Close(pmf);
  std::filesystem::remove(bodyFile, ec);
  return rc == CVL_OK;
}

void CTextBodyView::InsertPrepared(const std::string& text) {
  SetText(Text() + text);
  // Prepared text does not count as a user's change. The flag is cleared whatever it was, so this
  // belongs before any editing.
  if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(FALSE);
}

void CTextBodyView::SetSendInformation(const message::SendInformation& info) {
  std::string header = "\r\n\r\n-----Original Message-----\r\nFrom: " + info.from + "\r\nSent: " + info.date +
                       "\r\nTo: " + info.to + "\r\n";
  if (!info.cc.empty()) header += "CC: " + info.cc + "\r\n";
  header += "Subject: " + info.subject + "\r\n\r\n";
  // The header goes before the text already in the control, so the original message must be loaded
  // first.
  SetText(header + Text());
}

void CBlankBodyView::OnDraw(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  dc->FillSolidRect(r, ::GetSysColor(COLOR_WINDOW));
}

}  // namespace message_ui
