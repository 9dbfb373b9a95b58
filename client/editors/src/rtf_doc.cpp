/*
 * Holds a message body in a rich-edit document and writes it out either as a single text or RTF
 * file or as a container that also carries the attachments. A save runs from DoSave, which settles
 * name and format, through OnSaveDocument, which chooses the output, to SaveAs, which streams one
 * file through the framework. The framework gets its file from GetFile, and the CTrackFile made
 * there shows progress in the frame's message bar. m_nFormat and m_bRTF steer all of this and have
 * to be right before streaming starts. The text itself lives in the view's control, so several
 * methods look up the view first and cope with having none.
 */
#include "editors/rtf_doc.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cheapcvl/file_names.h"
#include "editor_strings.h"
#include "editors/body_texts.h"
#include "editors/editors_ids.h"
#include "editors/rtf_view.h"
#include "trace.h"
#include "win32/file_system.h"
#include "win32/oem_ansi.h"

IMPLEMENT_DYNCREATE(CRtfDoc, CRichEditDoc)
IMPLEMENT_SERIAL(CWordPadCntrItem, CRichEditCntrItem, 0)


namespace {

std::string Narrow(const CString& s) { return std::string(CStringA(s).GetString()); }

}  // namespace

// ---- CTrackFile

CTrackFile::CTrackFile(CFrameWnd* frame)
    : m_pFrame(frame),
      m_strComplete(editors::EditorString(IDS_EDITOR_PROGRESS)),
      m_strFormatting(editors::EditorString(IDS_EDITOR_FORMATTING)),
      m_strSaving(editors::EditorString(IDS_EDITOR_SAVING)) {}

// The frame may have been closed while the file was open, hence the IsWindow test. The message bar
// is repainted at once because otherwise the idle text would replace the 100 percent text before
// it was drawn.
CTrackFile::~CTrackFile() {
  if (m_pFrame && ::IsWindow(m_pFrame->m_hWnd)) {
    CString text;
    text.Format(m_strFormatting, 100);
    m_pFrame->SetMessageText(text);
    if (CWnd* bar = m_pFrame->GetMessageBar()) bar->UpdateWindow();
    m_pFrame->SetMessageText(AFX_IDS_IDLEMESSAGE);
  }
}

BOOL CTrackFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  if (!CFile::Open(lpszFileName, nOpenFlags, pError)) return FALSE;
  // A length of 0 tells Progress that no percentage can be given. The write bits are tested
  // because modeRead is itself 0 and cannot be masked out.
  m_dwLength = (nOpenFlags & (CFile::modeWrite | CFile::modeReadWrite)) ? 0 : GetLength();
  return TRUE;
}

void CTrackFile::Progress(ULONGLONG done) {
  if (!m_pFrame || !::IsWindow(m_pFrame->m_hWnd)) return;
  CString text;
  if (m_dwLength == 0) {
    text = m_strSaving;
  } else {
    // Multiplying first keeps the integer division useful: 5000 of 20000 bytes gives 25. The zero
    // test above also keeps this division from running on an empty file.
    const int percent = static_cast<int>(done * 100 / m_dwLength);
    // Many small reads fall within one percent; skipping repeats saves redrawing the bar for each.
    if (percent == m_nLastPercent) return;
    m_nLastPercent = percent;
    text.Format(m_strComplete, percent);
  }
  m_pFrame->SetMessageText(text);
}

UINT CTrackFile::Read(void* lpBuf, UINT nCount) {
  const UINT n = CFile::Read(lpBuf, nCount);
  Progress(GetPosition());
  return n;
}

void CTrackFile::Write(const void* lpBuf, UINT nCount) {
  CFile::Write(lpBuf, nCount);
  Progress(GetPosition());
}

// The conversion works in place and keeps the byte count, so n and the file position stay valid
// for progress and caller alike. Just the n bytes really read are converted, which matters for the
// short read at the end of the file.
UINT COEMFile::Read(void* lpBuf, UINT nCount) {
  const UINT n = CTrackFile::Read(lpBuf, nCount);
  auto* bytes = static_cast<char*>(lpBuf);
  OemToCharBuffA(bytes, bytes, n);
  return n;
}

void COEMFile::Write(const void* lpBuf, UINT nCount) {
  // The caller's buffer is converted in place: the control does not read it again.
  auto* bytes = static_cast<char*>(const_cast<void*>(lpBuf));
  CharToOemBuffA(bytes, bytes, nCount);
  CTrackFile::Write(bytes, nCount);
}

// ---- CWordPadCntrItem

CWordPadCntrItem::CWordPadCntrItem(REOBJECT* preo, CRichEditDoc* pContainer) : CRichEditCntrItem(preo, pContainer) {}

// ---- CRtfDoc

CRtfDoc::CRtfDoc() = default;

// With two or more views the second one is taken, with one view that one. The cast gives null if
// the chosen view is of another class, so callers must test the result.
CRtfView* CRtfDoc::GetRtfView() const {
  std::vector<CView*> views;
  for (POSITION pos = GetFirstViewPosition(); pos;) views.push_back(GetNextView(pos));
  CView* view = views.size() >= 2 ? views[1] : views.empty() ? nullptr : views[0];
  return dynamic_cast<CRtfView*>(view);
}

// The interface pointer is borrowed from the view and therefore not released here. Without a view
// the answer is false.
bool CRtfDoc::HasObjects() const {
  CRtfView* view = GetRtfView();
  IRichEditOle* ole = view ? view->GetIRichEditOle() : nullptr;
  return ole && ole->GetObjectCount() > 0;
}

// Keeps m_nFormat and m_bRTF in step; m_bRTF is what makes the base class stream RTF or plain
// text. The hint value 0 is the signal CRtfView::OnUpdate recognises to refresh menus, status bar
// and telex width.
void CRtfDoc::SetFormat(std::uint32_t format) {
  m_nFormat = format;
  m_bRTF = format == CVL_MSK_RTF;
  CRtfUpdateHint hint(0);
  UpdateAllViews(nullptr, 0, &hint);
}

void CRtfDoc::Serialize(CArchive& ar) {
  // Reapplies the format before the base class reads, so that m_bRTF matches the file about to be
  // streamed in.
  if (ar.IsLoading()) SetFormat(m_nFormat);
  CRichEditDoc::Serialize(ar);
}

BOOL CRtfDoc::IsModified() {
  CRtfView* view = GetRtfView();
  // Once the window exists the control's own modify flag is the one that counts; the document's
  // flag serves only before that.
  return view && view->m_hWnd ? view->GetRichEditCtrl().GetModify() : CRichEditDoc::IsModified();
}

COleClientItem* CRtfDoc::GetPrimarySelectedItem(CView*) {
  CRtfView* view = GetRtfView();
  return view ? view->GetSelectedItem() : nullptr;
}

CRichEditCntrItem* CRtfDoc::CreateClientItem(REOBJECT* preo) const {
  return new CWordPadCntrItem(preo, const_cast<CRtfDoc*>(this));
}

// RTF and TXT files are read and written unchanged, other formats pass through the OEM conversion.
// On success the caller owns the file; on failure it is deleted here and pError carries the cause.
// A null frame merely silences the progress display.
CFile* CRtfDoc::GetFile(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  CRtfView* view = GetRtfView();
  CFrameWnd* frame = view && view->m_hWnd ? view->GetParentFrame() : nullptr;
  CTrackFile* file = (m_nFormat == CVL_MSK_RTF || m_nFormat == CVL_MSK_TXT) ? new CTrackFile(frame) : new COEMFile(frame);
  if (!file->Open(lpszFileName, nOpenFlags, pError)) {
    delete file;
    return nullptr;
  }
  return file;
}

BOOL CRtfDoc::OnNewDocument() {
  if (!CRichEditDoc::OnNewDocument()) return FALSE;
  const std::uint32_t format = IsEmbedded() ? CVL_MSK_RTF : Frame().NewBodyFormat();
  m_nFormat = format;
  // SetDefaultFont also clears undo and the modify flag, so a new document starts unmodified. If
  // the window does not exist yet, the view's OnInitialUpdate sets the font later.
  if (CRtfView* view = GetRtfView(); view && view->m_hWnd) view->SetDefaultFont(format == CVL_MSK_RTF);
  SetFormat(format);
  return TRUE;
}

BOOL CRtfDoc::OnOpenDocument(LPCWSTR lpszPathName) {
  editors::Trace().dbg(2, "Open rtf doc");
  if (IsEmbedded())
    editors::Trace().dbg(2, "CRtfDoc::OnOpenDocument() We are embedded with '%s'", Narrow(lpszPathName).c_str());
  // Must precede the base call, which reaches GetFile and Serialize, and both go by m_nFormat.
  SetFormat(IsEmbedded() ? CVL_MSK_RTF : Frame().OpenedFileFormat());
  if (!CRichEditDoc::OnOpenDocument(lpszPathName)) {
    editors::Trace().dbg(2, "Open rtf NOT ok");
    return FALSE;
  }
  editors::Trace().dbg(2, "Open rtf ok");
  m_strSavePath = lpszPathName;
  return TRUE;
}

// Switches m_bRTF for one write only, so a rich body can also be saved as text. The framework
// clears the modify flag after a save; it is set again here so that writing a temporary copy does
// not make an edited body look saved.
BOOL CRtfDoc::SaveAs(const CString& path, BOOL rtf) {
  const BOOL wasRtf = m_bRTF;
  m_bRTF = rtf;
  const BOOL modified = IsModified();
  const BOOL ok = CRichEditDoc::OnSaveDocument(path);
  m_bRTF = wasRtf;
  if (modified) SetModifiedFlag(TRUE);
  return ok;
}

// Returns true when the save must stop, with the user already told. The written file is examined,
// not the control, and forwarding accepts a blank body.
bool CRtfDoc::RefuseBlank(const std::string& textFile) {
  if (Frame().Mode() == editors::kModeForward || !editors::BlankTextFile(textFile)) return false;
  CRtfView* view = GetRtfView();
  editors::EditorMessageBox(Frame().Window() ? Frame().Window() : view, IDS_EDITOR_EMPTY_FILE, MB_ICONINFORMATION | MB_OK);
  return true;
}

BOOL CRtfDoc::OnSaveDocument(LPCWSTR lpszPathName) {
  m_bPlainFile = FALSE;
  editors::BodyFrame& frame = Frame();
  const std::string subject = frame.Subject();
  std::string target = Narrow(lpszPathName);
  const bool rich = IsRich();
  // A value here means the body goes to that path; the view's OwnFile later hands it out.
  if (auto plain = editors::PlainFileTarget(m_bForceContainer, rich, subject.size(), target, Narrow(m_strSavePath))) {
    m_bPlainFile = TRUE;
    target = *plain;
    m_strPlainFile = target;
  }
  const std::vector<CVL_FILESPEC> attachments = frame.Attachments();
  if (attachments.empty() && m_bPlainFile) {
    editors::Trace().dbg(2, "No attachments there");
    const BOOL ok = SaveAs(CString(target.c_str()), rich);
    if (ok && !rich && RefuseBlank(target)) return FALSE;
    frame.SetDocumentFileName(target);
    return ok;
  }
  // A container: the rich text with its plain alternative (none with objects), or the text alone.
  std::string rtfFile, txtFile;
  if (rich) {
    if (!cvl_MakeTempFilename(rtfFile, "rtf") || !SaveAs(CString(rtfFile.c_str()), TRUE)) return FALSE;
    // Text cannot hold embedded objects, so a body with objects gets no plain alternative and
    // txtFile stays empty.
    if (!HasObjects() && (!cvl_MakeTempFilename(txtFile, "txt") || !SaveAs(CString(txtFile.c_str()), FALSE))) return FALSE;
  } else if (!cvl_MakeTempFilename(txtFile, "txt") || !SaveAs(CString(txtFile.c_str()), FALSE)) {
    return FALSE;
  }
  if (!txtFile.empty() && attachments.empty() && RefuseBlank(txtFile)) return FALSE;
  std::vector<editors::BodyPart> body;
  // A blank text without attachments gets this far only in forward mode, since RefuseBlank stops
  // it otherwise. The container is then written with no body part.
  const bool blank = !txtFile.empty() && editors::BlankTextFile(txtFile) && attachments.empty();
  if (!blank) {
    // Beside rich text the plain part comes first and is flagged as the alternative; on its own it
    // is simply the body.
    if (!txtFile.empty())
      body.push_back({txtFile, "body.txt", rich ? PMF_FLAG_BODY | PMF_FLAG_ALTERNATIVE : PMF_FLAG_BODY, 0});
    if (rich) body.push_back({rtfFile, "body.rtf", PMF_FLAG_BODY, CVL_MSK_BIN});
  }
  const bool ok = editors::WriteBodyContainer(target, body, attachments);
  if (!txtFile.empty()) std::remove(txtFile.c_str());
  if (!rtfFile.empty()) std::remove(rtfFile.c_str());
  if (!ok) return FALSE;
  frame.ResetRepresentationPosition();
  return TRUE;
}

// With bReplace the document takes over the new path, otherwise a copy is written and path and
// modify flag stay as they were. A null or empty path makes the frame ask for a name.
BOOL CRtfDoc::DoSave(LPCWSTR lpszPathName, BOOL bReplace) {
  CString path(lpszPathName ? lpszPathName : u"");
  m_strSavePath = path;
  const std::uint32_t oldFormat = m_nFormat;
  const BOOL wasModified = IsModified();
  CRtfView* view = GetRtfView();
  bool ask = path.IsEmpty();
  // Formatting would be lost in a text file, so the body becomes RTF and a new name is asked for.
  // Cancelling or a failed save restores the old format.
  if (!IsEmbedded() && m_nFormat == CVL_MSK_TXT && view && view->m_hWnd && !view->UsesDefaultFormatsOnly()) {
    SetFormat(CVL_MSK_RTF);
    ask = true;
  }
  if (ask) {
    CString name = path;
    if (!Frame().PromptSaveFileName(name, bReplace)) {
      if (m_nFormat != oldFormat) SetFormat(oldFormat);
      return FALSE;
    }
    m_strSavePath = path = name;
  }
  editors::WaitCursor wait(*this);
  if (OnSaveDocument(m_strSavePath)) {
    if (ask) Frame().AfterSave(path);
    if (bReplace)
      SetPathName(path, FALSE);
    else
      SetModifiedFlag(wasModified);
    return TRUE;
  }
  // Only a save that began without a name removes its file after failing; a path given by the
  // caller is left in place.
  if (lpszPathName == nullptr || !*lpszPathName) ::DeleteFileW(m_strSavePath);
  SetFormat(oldFormat);
  return FALSE;
}

BOOL CRtfDoc::SaveCopyAs(LPCWSTR lpszPathName) { return DoSave(lpszPathName, FALSE); }

BOOL CRtfDoc::SaveModified() {
  if (!IsModified()) return TRUE;
  return editors::AskToSaveChanges(*this, GetRtfView());
}

void CRtfDoc::ReportSaveLoadException(LPCWSTR lpszPathName, CException* e, BOOL bSaving, UINT nIDPDefault) {
  auto* fe = dynamic_cast<CFileException*>(e);
  if (!fe) return CRichEditDoc::ReportSaveLoadException(lpszPathName, e, bSaving, nIDPDefault);
  UINT id = 0;
  switch (fe->m_cause) {
    case CFileException::tooManyOpenFiles: id = IDS_EDITOR_TOO_MANY_WINDOWS; break;
    // Access denied has its own text only for system error 19; with any other error id stays 0 and
    // the framework reports it.
    case CFileException::accessDenied:
      if (fe->m_lOsError == 19) id = IDS_EDITOR_WRITE_PROTECTED;
      break;
    case CFileException::directoryFull: id = IDS_EDITOR_DIRECTORY_FULL; break;
    case CFileException::sharingViolation: id = IDS_EDITOR_SHARING; break;
    default: break;
  }
  // The causes without a text of the editors keep the framework's report.
  if (!id) return CRichEditDoc::ReportSaveLoadException(lpszPathName, e, bSaving, nIDPDefault);
  CString text;
  AfxFormatString1(text, id, fe->m_strFileName.IsEmpty() ? CString(lpszPathName) : fe->m_strFileName);
  editors::EditorMessageBox(GetRtfView(), text, MB_ICONEXCLAMATION | MB_OK);
}
