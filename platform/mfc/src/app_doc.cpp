// The application's documents: templates, new and open commands, the recent file list, saving
// all on exit and the shell's commands.
#include <algorithm>

#include "afx_internal.h"

// Turns document commands into calls on the registered templates and keeps the list of recently
// used files. A name to open is offered to the templates in turn, and the one with the highest
// confidence opens it, unless a document that is already open answers first. The recent file list
// exists only after LoadStdProfileSettings has run with a nonzero count; before that, additions
// are ignored and its menu entry is disabled. Changes to the list go to the profile at once, while
// the menu is rebuilt from memory at each update.
BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
  ON_COMMAND(ID_APP_EXIT, OnAppExit)
  ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, OnOpenRecentFile)
  ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
  if (!pTemplate) return;
  // The list owns its templates, so a second registration of the same pointer would delete it
  // twice.
  for (const auto& t : m_templateList)
    if (t.get() == pTemplate) return;
  m_templateList.emplace_back(pTemplate);
}

POSITION CWinApp::GetFirstDocTemplatePosition() const { return AfxVectorFirst(m_templateList); }

CDocTemplate* CWinApp::GetNextDocTemplate(POSITION& pos) const {
  const auto* docTemplate = AfxVectorNext(m_templateList, pos);
  return docTemplate ? docTemplate->get() : nullptr;
}

CDocument* CWinApp::OpenDocumentFile(LPCWSTR lpszFileName) {
  if (!lpszFileName || !*lpszFileName) return nullptr;
  CDocTemplate* best = nullptr;
  CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
  for (const auto& t : m_templateList) {
    CDocument* open = nullptr;
    const CDocTemplate::Confidence match = t->MatchDocType(lpszFileName, open);
    // An open document ends the search at once, even when an earlier template has already bid for
    // the name.
    if (match == CDocTemplate::yesAlreadyOpen && open) {
      // Already open: its first frame comes to the front.
      POSITION pos = open->GetFirstViewPosition();
      if (CView* view = open->GetNextView(pos)) {
        if (CFrameWnd* frame = view->GetParentFrame()) frame->ActivateFrame();
      }
      return open;
    }
    // The comparison is strict, so of equal matches the template registered first wins, and one
    // that answers noAttempt is not chosen.
    if (match > bestMatch) {
      bestMatch = match;
      best = t.get();
    }
  }
  return best ? best->OpenDocumentFile(lpszFileName) : nullptr;
}

void CWinApp::AddToRecentFileList(LPCWSTR lpszPathName) {
  if (m_pRecentFileList) m_pRecentFileList->Add(lpszPathName);
}

BOOL CWinApp::SaveAllModified() {
  // The first refusal stops the loop; templates before it may have saved their documents by then.
  for (const auto& t : m_templateList)
    if (!t->SaveAllModified()) return FALSE;
  return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL bEndSession) {
  for (const auto& t : m_templateList) t->CloseAllDocuments(bEndSession);
}

BOOL CWinApp::DoPromptFileName(CString&, UINT, DWORD, BOOL, CDocTemplate*) {
  // No file dialog in the base: a program that asks for names overrides this.
  return FALSE;
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
  switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      // The program's own handler of ID_FILE_NEW when it has one.
      if (!OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr)) OnFileNew();
      // Success is judged by the main window, because OnFileNew reports no result.
      return m_pMainWnd != nullptr;
    case CCommandLineInfo::FileOpen:
      return OpenDocumentFile(rCmdInfo.m_strFileName) != nullptr;
    case CCommandLineInfo::FileNothing:
      return TRUE;
    default:
      // Printing, DDE and registration are the program's business.
      return FALSE;
  }
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
  if (nMaxMRU == 0) {
    m_pRecentFileList.reset();
    return;
  }
  // Each entry needs a command id of its own, and the range in the message map ends at
  // ID_FILE_MRU_FILE16.
  nMaxMRU = std::min<UINT>(nMaxMRU, ID_FILE_MRU_FILE16 - ID_FILE_MRU_FILE1 + 1);
  m_pRecentFileList = std::make_unique<CRecentFileList>(0, u"Recent File List", u"File%d", static_cast<int>(nMaxMRU));
  m_pRecentFileList->ReadList();
}

void CWinApp::OnFileNew() {
  // With several templates the first one makes the new document.
  if (!m_templateList.empty()) m_templateList.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
  CString name;
  if (!DoPromptFileName(name, AFX_IDS_OPENFILE, 0, TRUE, nullptr)) return;
  OpenDocumentFile(name);
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

BOOL CWinApp::OnOpenRecentFile(UINT nID) {
  if (!m_pRecentFileList) return FALSE;
  // An id below the first wraps in the unsigned subtraction and turns negative in the cast, so the
  // range test catches it.
  const int index = static_cast<int>(nID - ID_FILE_MRU_FILE1);
  if (index < 0 || index >= m_pRecentFileList->GetSize()) return FALSE;
  // A copy, because opening a document may reorder the list while the name is still in use.
  const CString path = (*m_pRecentFileList)[index];
  // A file that can no longer be opened leaves the list.
  if (!OpenDocumentFile(path)) m_pRecentFileList->Remove(index);
  return TRUE;
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI) {
  if (!m_pRecentFileList) {
    pCmdUI->Enable(FALSE);
    return;
  }
  m_pRecentFileList->UpdateMenu(pCmdUI);
}

// ---- The recent file list.

CRecentFileList::CRecentFileList(UINT nStart, LPCWSTR lpszSection, LPCWSTR lpszEntryFormat, int nSize)
    : m_nStart(nStart), m_strSectionName(lpszSection), m_strEntryFormat(lpszEntryFormat), m_nSize(std::max(nSize, 1)) {}

void CRecentFileList::Add(LPCWSTR lpszPathName) {
  if (!lpszPathName || !*lpszPathName) return;
  // Copied before the erase, since the argument may point into an entry that is about to go.
  const CString path(lpszPathName);
  const auto same = [&](const CString& s) { return s.CompareNoCase(path) == 0; };
  // Erasing first makes a known name move to the front instead of appearing twice. With room for
  // three, A B C plus "b" becomes b A C, and adding D then gives D b A.
  std::erase_if(m_arrNames, same);
  m_arrNames.insert(m_arrNames.begin(), path);
  if (m_arrNames.size() > static_cast<std::size_t>(m_nSize)) m_arrNames.resize(static_cast<std::size_t>(m_nSize));
  WriteList();
}

void CRecentFileList::Remove(int nIndex) {
  if (nIndex < 0 || nIndex >= GetSize()) return;
  m_arrNames.erase(m_arrNames.begin() + nIndex);
  WriteList();
}

void CRecentFileList::ReadList() {
  CWinApp* app = AfxGetApp();
  m_arrNames.clear();
  if (!app) return;
  // Entries are numbered from 1 in the profile. Empty ones are skipped, so File1 and File3 alone
  // load as indexes 0 and 1.
  for (int i = 0; i < m_nSize; ++i) {
    CString entry;
    entry.Format(m_strEntryFormat, i + 1);
    const CString path = app->GetProfileString(m_strSectionName, entry);
    if (!path.IsEmpty()) m_arrNames.push_back(path);
  }
}

void CRecentFileList::WriteList() {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  // All m_nSize slots are written, not just the used ones: a null value deletes the entry, so
  // names from a longer list do not come back in ReadList.
  for (int i = 0; i < m_nSize; ++i) {
    CString entry;
    entry.Format(m_strEntryFormat, i + 1);
    if (i < GetSize()) {
      app->WriteProfileString(m_strSectionName, entry, m_arrNames[static_cast<std::size_t>(i)]);
    } else {
      app->WriteProfileString(m_strSectionName, entry, nullptr);
    }
  }
}

void CRecentFileList::UpdateMenu(CCmdUI* pCmdUI) {
  CMenu* menu = pCmdUI->m_pMenu;
  if (!menu) {
    pCmdUI->Enable(GetSize() > 0);
    return;
  }
  // The placeholder's text must be fetched before the first deletion below; it is shown again
  // whenever the list is empty.
  if (m_strOriginal.IsEmpty()) menu->GetMenuString(pCmdUI->m_nID, m_strOriginal, MF_BYCOMMAND);
  // Take out the entries of the last update, then put the current ones in their place.
  const UINT first = pCmdUI->m_nID;
  for (UINT id = first; id < first + static_cast<UINT>(m_nSize); ++id) menu->DeleteMenu(id, MF_BYCOMMAND);
  if (m_arrNames.empty()) {
    menu->InsertMenu(pCmdUI->m_nIndex, MF_BYPOSITION | MF_STRING | MF_GRAYED, first, m_strOriginal);
    pCmdUI->m_bEnableChanged = TRUE;
    return;
  }
  // With three files and m_nIndex 5, the entries go in at positions 5, 6 and 7, and m_nIndex ends
  // at 7, the last of them.
  for (int i = 0; i < GetSize(); ++i) {
    CString text;
    text.Format(u"&%d %s", i + 1, static_cast<LPCWSTR>(m_arrNames[static_cast<std::size_t>(i)]));
    menu->InsertMenu(pCmdUI->m_nIndex + static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, first + static_cast<UINT>(i),
                     text);
  }
  // The menu update goes on after the inserted entries.
  pCmdUI->m_nIndex += static_cast<UINT>(GetSize()) - 1;
  pCmdUI->m_bEnableChanged = TRUE;
}
