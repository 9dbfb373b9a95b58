// The open and save dialogs for documents, the multiple-file open dialog and the folder browser.
// Every dialog is a CMyFileDialog; texts come from the program's string table (11012..11030,
// 11084, 11085: res/uicommon.rc).
#pragma once

#include <vector>

#include "afxcoll.h"
#include "afxwin.h"

// One entry of a document filter: its description and patterns strings, and whether it is the
// second sound entry (" 16-bit" appended to its description).
struct DocumentFilterEntry {
  UINT description;
  UINT patterns;
  bool sixteenBit = false;
  bool operator==(const DocumentFilterEntry&) const = default;
};

inline constexpr UINT IDS_FILTER_FAX = 11012, IDS_FILTER_TIFF = 11013, IDS_FILTER_MESSAGE = 11014,
                      IDS_FILTER_TEXT = 11015, IDS_FILTER_RTF = 11016, IDS_FILTER_HTML = 11017,
                      IDS_FILTER_WAVE = 11018, IDS_FILTER_ALL = 11030, IDS_FILTER_IMAGE = 11084;

// The entries ShowDocumentFileDialog offers for a proposed name (see there).
std::vector<DocumentFilterEntry> DocumentFilterEntries(LPCTSTR proposedName, BOOL messageFlag, BOOL offer16Bit);
// The entries ShowTypedFileDialog offers, and the entry preselected (1-based).
std::vector<DocumentFilterEntry> TypedFilterEntries(BOOL openFlag, int typeCode, DWORD& preselect,
                                                    CString& defaultExtension);
// "description (patterns)|patterns|...|" for CFileDialog.
CString DocumentFilterText(const std::vector<DocumentFilterEntry>& entries);

// The open (openFlag) or save dialog for one document. Entries: those whose patterns contain the
// proposed name's extension, in the order message, text, rich text, HTML, sound, fax (with TIFF),
// TIFF, image; all of them for a name without extension; the message entry always with
// messageFlag (the extension and default extension then "pmf"); a second sound entry
// " 16-bit" after the sound entry when is16Bit is given; "All Documents" last. The folder is the
// initial directory and receives the one the user ended in. On OK: the path, the folder, *is16Bit
// (whether the " 16-bit" entry was chosen) and TRUE.
BOOL ShowDocumentFileDialog(CString& path, UINT titleId, CWnd* parent, LPCTSTR proposedName, BOOL messageFlag,
                            BOOL openFlag, CString& folder, BOOL* is16Bit);
// The dialog for a typed document: opening offers every type (preselected by typeCode) and sets
// typeCode to GetDocumentType of the chosen file; saving offers the type's entry only (fax codes:
// TIFF and fax) and, for fax codes, sets typeCode to 0xC000000 for the TIFF entry and 48 for the
// fax entry. path: in and out, MAX_PATH characters.
BOOL ShowTypedFileDialog(LPTSTR path, UINT titleId, DWORD extraFlags, BOOL openFlag, int& typeCode, CWnd* parent,
                         BOOL folderMode);
// Multiple selection of existing files ("All Documents"); every chosen path into the array.
BOOL ShowOpenFilesDialog(CStringArray& paths, UINT titleId, CWnd* parent);
// The folder browser at `folder`; on OK the chosen path into buffer (MAX_PATH) and folder.
BOOL BrowseForFolder(LPTSTR buffer, UINT titleId, CWnd* parent, CString& folder);
