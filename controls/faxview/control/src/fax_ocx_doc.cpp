#include "faxview_control/fax_ocx_doc.h"

#include "cheapcvl/format_codes.h"
#include "faxdoc/fax_view.h"
#include "faxview/settings.h"
#include "uicommon/document_dialogs.h"
#include "win32/file_system.h"
#include "win32/utf.h"

IMPLEMENT_DYNCREATE(CFaxOcxDoc, CFaxDoc)

namespace {

// The framework's title of the save dialog.
constexpr UINT kSaveTitle = 61444;
constexpr DWORD kSaveDialogFlags = 0x804;

bool IsSavedFaxFormat(std::uint32_t format) {
  return format == CVL_MSK_FG3 || format == CVL_MSK_FG4 || format == CVL_MSK_TG3 || format == CVL_MSK_TG4;
}

}  // namespace

CFaxOcxDoc::CFaxOcxDoc() : log_("faxdoc") { ConfigureViewerLog(log_, "faxdoc"); }

CFaxOcxDoc::~CFaxOcxDoc() {
  log_.debug("~CFaxDoc");
  log_.debug("~CFaxDoc End");
}

void CFaxOcxDoc::ResetDocument() {
  DeleteContents();
  format = kFaxKindUnknown;
  hasContent = true;
  SetModifiedFlag(FALSE);
}

BOOL CFaxOcxDoc::DoSave(LPCWSTR path, BOOL bReplace) {
  log_.debug("DoSave %s", path ? win32::Utf16ToUtf8(path).c_str() : "");
  CString name(path ? path : u"");
  bool saveAs = name.IsEmpty() || name != GetPathName();
  if (name.IsEmpty()) {
    WCHAR chosen[MAX_PATH] = {};
    int type = static_cast<int>(CVL_MSK_TG3);
    CFaxView* view = GetView();
    if (!ShowTypedFileDialog(chosen, kSaveTitle, kSaveDialogFlags, FALSE, type, view ? view->GetParentFrame() : nullptr,
                             FALSE))
      return FALSE;
    name = chosen;
  }
  // Only a file the failed save made goes again; one the user chose to overwrite stays.
  const bool existed = GetFileAttributesW(name.GetString()) != INVALID_FILE_ATTRIBUTES;
  // A copy leaves the document as it was: its own file still lacks the changes.
  const BOOL modified = IsModified();
  BeginWaitCursor();
  if (!OnSaveDocument(name)) {
    if ((!path || !*path) && !existed) DeleteFileW(name.GetString());
    EndWaitCursor();
    return FALSE;
  }
  ConvertSavedFaxToTiff(name, bReplace != FALSE);
  if (bReplace) SetPathName(name, FALSE);
  else SetModifiedFlag(modified);
  // Once the document's own file holds the saved pages, its annotations are part of them.
  if ((!saveAs || bReplace) && IsSavedFaxFormat(format)) {
    DeleteObjects();
    if (CFaxView* view = GetView(); view && view->GetSafeHwnd()) view->Invalidate(FALSE);
  }
  EndWaitCursor();
  return TRUE;
}
