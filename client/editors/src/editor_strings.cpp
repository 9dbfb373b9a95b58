/*
 * Loads the editors' strings, shows their message boxes and holds the frame shared by views
 * without a document.
 */
#include "editor_strings.h"

#include "editors/body_frame.h"
#include "editors/editors_ids.h"

namespace editors {

CString EditorString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

int EditorMessageBox(CWnd* owner, const CString& text, UINT type) {
  HWND h = owner ? owner->GetSafeHwnd() : nullptr;
  return ::MessageBoxW(h, text, EditorString(IDS_EDITOR_CAPTION), type);
}

int EditorMessageBox(CWnd* owner, UINT textId, UINT type) { return EditorMessageBox(owner, EditorString(textId), type); }

BOOL AskToSaveChanges(CDocument& doc, CWnd* owner) {
  switch (EditorMessageBox(owner, IDS_EDITOR_SAVE_CHANGES, MB_YESNOCANCEL | MB_ICONINFORMATION)) {
    case IDCANCEL: return FALSE;
    case IDYES: return doc.DoFileSave();
    default: return TRUE;
  }
}

void CloseFrameOf(CView& view) {
  // Posted, not sent, so the calling handler can return before the frame handles the close.
  if (CFrameWnd* frame = view.GetParentFrame()) frame->PostMessage(WM_CLOSE);
}

BodyFrame& DefaultBodyFrame() {
  // Built at the first call; later callers get the same instance.
  static BodyFrame frame;
  return frame;
}

}  // namespace editors
