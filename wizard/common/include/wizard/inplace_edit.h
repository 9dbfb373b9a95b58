// Short-lived editors that a list opens over one of its cells: an edit box and a combo box. Each
// makes its window at construction and takes the focus; when the editing ends it sends its owner
// the final text (WM_NOTIFY, kInPlaceEndLabelEdit), closes itself and deletes itself.
#pragma once

#include "afxcoll.h"
#include "afxwin.h"
#include "win32/commctrl.h"

// The narrow form of the list view's end-of-label-edit code (-106).
inline constexpr UINT kInPlaceEndLabelEdit = static_cast<UINT>(0u - 100u - 6u);

// What the owner receives: the header, then the final text (valid during the call).
struct InPlaceEndRecord {
  NMHDR hdr;
  const char* text;
};

class CInPlaceEdit : public CEdit {
 public:
  // Start keys: 1 or 13 put the caret after the text; 8 removes the last character; 9 and 32 to
  // 40 select all; any other value selects all and is typed (it replaces the text).
  CInPlaceEdit(CWnd* parent, const RECT& cell, DWORD extraStyles, UINT id, const CString& text, UINT startKey);

  CString initialText;
  UINT endKey = 0;
  bool navigateOut;
  RECT cellRect;

  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  void PostNcDestroy() override;
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg UINT OnGetDlgCode();
  DECLARE_MESSAGE_MAP()

 private:
  void End();
  bool ended_ = false;
};

class CInPlaceComboBox : public CComboBox {
 public:
  CInPlaceComboBox(CWnd* parent, const RECT& cell, DWORD extraStyles, UINT id, const CStringArray& choices,
                   const CString& text, UINT startKey);

  CString initialText;
  UINT endKey = 0;
  bool navigateOut;
  RECT cellRect;
  int visibleRows = 8;

  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  void PostNcDestroy() override;
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnCloseUp();
  afx_msg UINT OnGetDlgCode();
  DECLARE_MESSAGE_MAP()

 private:
  void End();
  bool ended_ = false;
};
