// Small steps the settings windows share: a control taking its template placeholder's place, the
// sentence editors' character format and frame, a list row's text and icon, and an embedded
// preview window closed.
#pragma once

#include <string_view>

#include "afxcmn.h"
#include "afxwin.h"
#include "win32/richedit.h"

namespace settings_controls {

// The placeholder control's rectangle in the dialog's client coordinates; the placeholder is
// destroyed so that a control of the same id can take its place.
inline CRect TakePlaceOf(CWnd& dialog, int placeholderId) {
  CRect r;
  if (CWnd* place = dialog.GetDlgItem(placeholderId)) {
    place->GetWindowRect(&r);
    dialog.ScreenToClient(&r);
    place->DestroyWindow();
  }
  return r;
}

// "Courier New", 10 point, automatic colour, no bold, italic, underline or strike-out; link and
// protection notifications on; the frame control drawn one pixel outside the editor.
inline void SetUpSentence(CRichEditCtrl& editor, CWnd& dialog, int frameId, const CRect& editorRect) {
  editor.HideSelection(TRUE, FALSE);
  CHARFORMATW cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  cf.dwEffects = CFE_AUTOCOLOR;
  cf.yHeight = 200;  // 10 point
  const std::u16string_view face = u"Courier New";
  face.copy(cf.szFaceName, face.size());
  editor.SetDefaultCharFormat(cf);
  editor.SetEventMask(editor.GetEventMask() | ENM_LINK | ENM_PROTECTED);
  if (CWnd* frame = dialog.GetDlgItem(frameId)) {
    CRect f = editorRect;
    f.InflateRect(1, 1);
    frame->MoveWindow(&f);
  }
}

inline void SetListRow(CListCtrl& list, int row, const CString& text, int image) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(text.GetString());
  item.iImage = image;
  list.SetItem(&item);
}

// Destroys the window (when it still exists) and forgets it.
inline void CloseWindow(CWnd*& window) {
  if (window != nullptr && ::IsWindow(window->m_hWnd)) window->DestroyWindow();
  window = nullptr;
}

}  // namespace settings_controls
