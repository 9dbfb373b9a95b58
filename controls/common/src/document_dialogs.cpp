/*
 * Builds the filter lists of the file dialogs and runs the dialogs for opening, saving and
 * choosing a folder. A list is chosen by file extension or by document type code, and
 * DocumentFilterText turns it into the dialog's filter string. The order of the entries matters:
 * the dialog reports the chosen filter as an index starting at 1, which is mapped back to an entry
 * or a type code. The functions showing a dialog change the caller's variables only after the user
 * has confirmed.
 */
#include "uicommon/document_dialogs.h"

#include <string>

#include "com/taskmem.h"
#include "uicommon/document_types.h"
#include "uicommon/file_dialog.h"
#include "name_case.h"

namespace {

constexpr DWORD kDdFlags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
// In characters, for the names of a whole multiple selection together.
constexpr DWORD kDdManyNames = 260000;

const DocumentFilterEntry kDdMessage{IDS_FILTER_MESSAGE, 11022}, kDdText{IDS_FILTER_TEXT, 11023},
    kDdRtf{IDS_FILTER_RTF, 11024}, kDdHtml{IDS_FILTER_HTML, 11025}, kDdWave{IDS_FILTER_WAVE, 11026},
    kDdFax{IDS_FILTER_FAX, 11020}, kDdTiff{IDS_FILTER_TIFF, 11021}, kDdImage{IDS_FILTER_IMAGE, 11085},
    kDdAll{IDS_FILTER_ALL, 11029};

CString DdString(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

bool DdPatternsHold(UINT patterns, const std::u16string& extension) {
  // The added ";" ends the last pattern like the others. Whole patterns are compared, so in
  // "*.tif;*.tiff" the extension "tiff" matches only the second. The extension must arrive in
  // lower case, as only the list is lowered here.
  std::u16string list = uicommon_detail::AsciiLower(DdString(patterns).Str()) + u";";
  for (std::size_t at = 0, end; (end = list.find(u';', at)) != std::u16string::npos; at = end + 1)
    if (list.substr(at, end - at) == u"*." + extension) return true;
  return false;
}

bool DdIsFax(int code) { return code == 16 || code == 32 || code == kDocTiffFaxG3 || code == kDocTiffFaxG4; }
// The last code does not fit a signed int, so it is compared as unsigned.
bool DdIsSound(int code) {
  return code == 64 || code == 0x2000000 || code == 0x10000000 || code == 0x20000000 ||
         static_cast<unsigned>(code) == 0x80000000u;
}

}  // namespace

std::vector<DocumentFilterEntry> DocumentFilterEntries(LPCTSTR proposedName, BOOL messageFlag, BOOL offer16Bit) {
  // A message counts as "pmf" whatever the proposed name says. Without an extension every entry is
  // offered.
  const std::u16string ext = messageFlag ? u"pmf" : uicommon_detail::LowerExtension(proposedName ? proposedName : u"");
  std::vector<DocumentFilterEntry> out;
  bool tiffTaken = false;
  for (const auto& e : {kDdMessage, kDdText, kDdRtf, kDdHtml, kDdWave, kDdFax, kDdTiff, kDdImage}) {
    bool offer = ext.empty() || DdPatternsHold(e.patterns, ext) || (messageFlag && e == kDdMessage);
    // The fax entry stands before the TIFF entry in the loop's list, so the flag is already set
    // here and TIFF is not listed twice.
    if (e == kDdTiff && tiffTaken) continue;
    if (e == kDdFax && offer) {
      out.push_back(e);
      out.push_back(kDdTiff);  // the fax entry brings the TIFF entry along
      tiffTaken = true;
      continue;
    }
    if (!offer) continue;
    out.push_back(e);
    // Same patterns as the entry before it; only the flag tells the two apart once the user has
    // chosen.
    if (e == kDdWave && offer16Bit) out.push_back({IDS_FILTER_WAVE, 11026, true});
  }
  out.push_back(kDdAll);
  return out;
}

std::vector<DocumentFilterEntry> TypedFilterEntries(BOOL openFlag, int typeCode, DWORD& preselect,
                                                    CString& defaultExtension) {
  if (openFlag) {
    // These numbers are positions, counted from 1, in the list returned below: text 1, RTF 2, HTML
    // 3, wave 4, fax 5, message 6. A change to that order must be made here too.
    preselect = typeCode == kDocHtml ? 3 : DdIsFax(typeCode) ? 5 : DdIsSound(typeCode) ? 4
              : typeCode == 0x40000 ? 6 : typeCode == 0x40000000 ? 2 : 1;
    defaultExtension.Empty();
    return {kDdText, kDdRtf, kDdHtml, kDdWave, kDdFax, kDdMessage, kDdAll};
  }
  preselect = 1;
  // The comma operator sets the default extension first and then returns the list; the returns
  // below work the same way.
  if (typeCode == kDocText || typeCode == 4) return defaultExtension = u"txt", std::vector{kDdText};
  if (typeCode == kDocHtml) return defaultExtension = u"htm", std::vector{kDdHtml};
  if (DdIsFax(typeCode)) {
    defaultExtension = typeCode == kDocTiffFaxG3 || typeCode == kDocTiffFaxG4 ? u"tif" : u"fax";
    // TIFF is first in the list and fax second, so the extension "fax" needs the second filter.
    if (defaultExtension == CString(u"fax")) preselect = 2;
    return {kDdTiff, kDdFax};
  }
  if (DdIsSound(typeCode)) return defaultExtension = u"wav", std::vector{kDdWave};
  if (typeCode == 0x40000000) return defaultExtension = u"rtf", std::vector{kDdRtf};
  return defaultExtension = u"pmf", std::vector{kDdMessage};
}

CString DocumentFilterText(const std::vector<DocumentFilterEntry>& entries) {
  CString text;
  for (const auto& e : entries) {
    const CString patterns = DdString(e.patterns);
    CString description = DdString(e.description);
    if (e.sixteenBit) description += u" 16-bit";
    // An entry described as "Text" with the pattern "*.txt" becomes "Text (*.txt)|*.txt|"; one
    // more "|" after the last entry ends the whole string.
    text += description + u" (" + patterns + u")|" + patterns + u"|";
  }
  return text + u"|";
}

BOOL ShowDocumentFileDialog(CString& path, UINT titleId, CWnd* parent, LPCTSTR proposedName, BOOL messageFlag,
                            BOOL openFlag, CString& folder, BOOL* is16Bit) {
  // The 16-bit entry is offered only when the caller passes a place for the answer.
  const auto entries = DocumentFilterEntries(proposedName, messageFlag, is16Bit != nullptr);
  std::u16string name = proposedName ? proposedName : u"";
  std::u16string defExt = uicommon_detail::LowerExtension(name);
  if (messageFlag) {
    // The extension is cut but its dot stays: "report.txt" becomes "report." and then
    // "report.pmf". A name without an extension gets the dot first, and an empty name stays empty.
    if (!defExt.empty()) name.resize(name.size() - defExt.size());
    else if (!name.empty()) name += u".";
    if (!name.empty()) name += u"pmf";
    defExt = u"pmf";
  }
  const DWORD flags = openFlag ? (OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT)
                               : (OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  const CString filter = DocumentFilterText(entries);
  CMyFileDialog dlg(openFlag, defExt.empty() ? nullptr : defExt.c_str(), name.empty() ? nullptr : name.c_str(),
                    flags, filter, parent);
  const CString title = DdString(titleId);
  // m_ofn holds bare pointers, so title and folder must stay alive and unchanged until DoModal
  // returns.
  dlg.m_ofn.lpstrTitle = title.IsEmpty() ? nullptr : title.GetString();
  dlg.m_ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.GetString();
  if (dlg.DoModal() != IDOK) return FALSE;
  path = dlg.GetPathName();
  if (!dlg.m_strFolder.IsEmpty()) folder = dlg.m_strFolder;
  if (is16Bit) {
    // The index starts at 1 and is checked before use; entries has the same order as the filter
    // text.
    const DWORD chosen = dlg.m_ofn.nFilterIndex;
    *is16Bit = chosen >= 1 && chosen <= entries.size() && entries[chosen - 1].sixteenBit;
  }
  return TRUE;
}

BOOL ShowTypedFileDialog(LPTSTR path, UINT titleId, DWORD extraFlags, BOOL openFlag, int& typeCode, CWnd* parent,
                         BOOL folderMode) {
  DWORD preselect = 1;
  CString defExt;
  const auto entries = TypedFilterEntries(openFlag, typeCode, preselect, defExt);
  const CString filter = DocumentFilterText(entries);
  // A null path is allowed: the dialog starts without a name and the choice is not written back.
  const CString initial = path ? CString(path) : CString();
  CMyFileDialog dlg(openFlag, defExt.IsEmpty() ? nullptr : defExt.GetString(),
                    initial.IsEmpty() ? nullptr : initial.GetString(), kDdFlags | extraFlags, filter, parent,
                    folderMode);
  const CString title = DdString(titleId);
  dlg.m_ofn.lpstrTitle = title.IsEmpty() ? nullptr : title.GetString();
  dlg.m_ofn.nFilterIndex = preselect;
  if (dlg.DoModal() != IDOK) return FALSE;
  const CString chosen = folderMode ? dlg.m_strFolder : dlg.GetPathName();
  if (path) {
    // Cut to 259 characters plus the terminator, so the caller's buffer must hold MAX_PATH
    // characters.
    const int n = std::min(chosen.GetLength(), MAX_PATH - 1);
    std::char_traits<char16_t>::copy(path, chosen.GetString(), static_cast<std::size_t>(n));
    path[n] = 0;
  }
  if (openFlag) {
    // An opened file determines the type itself; in folder mode the caller's code stays.
    if (!folderMode) typeCode = GetDocumentType(chosen);
  } else if (DdIsFax(typeCode)) {
    // Filter 1 is the TIFF entry that TypedFilterEntries puts first for fax types. Other types
    // keep their code when saving.
    typeCode = dlg.m_ofn.nFilterIndex == 1 ? (kDocTiffFaxG3 | kDocTiffFaxG4) : 48;
  }
  return TRUE;
}

BOOL ShowOpenFilesDialog(CStringArray& paths, UINT titleId, CWnd* parent) {
  // On the heap because of its size, and needed until the loop below ends, since GetNextPathName
  // reads the names from it.
  std::vector<WCHAR> names(kDdManyNames);
  const CString filter = DocumentFilterText({kDdAll});
  CMyFileDialog dlg(TRUE, nullptr, nullptr,
                    OFN_ENABLESIZING | OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY |
                        OFN_OVERWRITEPROMPT,
                    filter, parent);
  dlg.m_ofn.lpstrFile = names.data();
  dlg.m_ofn.nMaxFile = kDdManyNames;
  const CString title = DdString(titleId);
  dlg.m_ofn.lpstrTitle = title.IsEmpty() ? nullptr : title.GetString();
  if (dlg.DoModal() != IDOK) return FALSE;
  for (POSITION pos = dlg.GetStartPosition(); pos;) {
    CString p = dlg.GetNextPathName(pos);
    // Drops the doubled backslash after a drive: "C:\\a.txt" with two becomes "C:\a.txt" with one.
    if (p.GetLength() >= 4 && p[1] == u':' && p[2] == u'\\' && p[3] == u'\\') p = p.Left(3) + p.Mid(4);
    paths.Add(p);
  }
  return TRUE;
}

namespace {

int CALLBACK DdBrowseStart(HWND h, UINT msg, LPARAM, LPARAM data) {
  // data is the lParam set in BrowseForFolder; TRUE says that it is a path and not an item list.
  if (msg == BFFM_INITIALIZED && data) SendMessageW(h, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

BOOL BrowseForFolder(LPTSTR buffer, UINT titleId, CWnd* parent, CString& folder) {
  if (!buffer) return FALSE;
  const CString title = DdString(titleId);
  WCHAR display[MAX_PATH] = {};
  BROWSEINFOW bi{};
  bi.hwndOwner = parent ? parent->GetSafeHwnd() : nullptr;
  bi.pszDisplayName = display;
  bi.lpszTitle = title.GetString();
  // The new dialog style needs COM initialised on the calling thread.
  bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
  bi.lpfn = DdBrowseStart;
  bi.lParam = folder.IsEmpty() ? 0 : reinterpret_cast<LPARAM>(folder.GetString());
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&bi);
  if (!item) return FALSE;
  WCHAR chosen[MAX_PATH] = {};
  const BOOL ok = SHGetPathFromIDListW(item, chosen);
  // The caller owns the item list, so it is freed before the result is tested, on both ways out.
  CoTaskMemFree(item);
  if (!ok) return FALSE;
  // Copies the terminator too; the buffer must hold MAX_PATH characters, as no size is passed in.
  std::char_traits<char16_t>::copy(buffer, chosen, std::char_traits<char16_t>::length(chosen) + 1);
  folder = chosen;
  return TRUE;
}
