/*
 * Shows message boxes whose caption comes from a string resource. A style of 0 lets the caption id
 * choose the icon, while any other style is passed on as given.
 */
#include "uicommon/message_box.h"

#include "win32/msgbox.h"

int ShowMessageBox(HWND owner, LPCTSTR text, UINT captionId, UINT style) {
  CString caption;
  caption.LoadString(captionId);
  if (style == 0) {
    if (captionId == IDS_CAPTION_ERROR) style = MB_ICONERROR;
    else if (captionId == IDS_CAPTION_INFORMATION) style = MB_ICONINFORMATION;
    else if (captionId == IDS_CAPTION_WARNING) style = MB_ICONWARNING;
  }
  return MessageBoxW(owner, text ? text : u"", caption, style);
}

int ShowMessageBoxId(HWND owner, UINT textId, UINT captionId, UINT style) {
  CString text;
  text.LoadString(textId);
  return ShowMessageBox(owner, text, captionId, style);
}
