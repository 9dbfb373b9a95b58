// The in-place editors that a list shows over a cell: a combo box and a number edit that hide
// themselves when the focus leaves them and tell their owner (the owner window, else the parent)
// with WM_COMMAND that editing ended, or that the user moved to the row above or below.
#pragma once

#include "afxwin.h"

// Commands the in-place editors send or post to their owner.
inline constexpr UINT kCmdInplaceEditEnd = 38202;  // editing ends: the owner reads the value
inline constexpr UINT kCmdInplacePrevRow = 38212;
inline constexpr UINT kCmdInplaceNextRow = 38213;

// The window an in-place editor reports to: the one it was given, else its owner window, else
// its parent.
CWnd* InplaceEditorTarget(const CWnd* editor, CWnd* given = nullptr);

// The window that hears what the user picks in its rule-field combo boxes (the inbox-rules
// dialog): a combo box with one of these ids, inside a window of such a dialog, calls it.
class CRuleFieldSink {
 public:
  static constexpr int kRuleFieldIds[] = {3067, 3099, 4742, 4743, 4744, 4745};
  virtual ~CRuleFieldSink() = default;
  // False for a control id without a handler.
  virtual BOOL OnRuleFieldChosen(int controlId, LPCWSTR value) = 0;
};

class CAutokillComboBox : public CComboBox {
  DECLARE_DYNAMIC(CAutokillComboBox)

 public:
  // Watches the focus every 10 ms while shown.
  static constexpr UINT_PTR kFocusTimer = 1;
  static constexpr UINT kFocusPeriod = 10;
  // The rule fields of the inbox-rules dialog whose handler a choice calls.
  static bool IsRuleField(int controlId);

  // Showing starts the focus watch, hiding stops it.
  void Show(int nCmdShow);
  // The window that hears the editor (a child window has no owner window).
  void SetNotifyWnd(CWnd* pWnd) { m_pNotifyWnd = pWnd; }

 protected:
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg BOOL OnSelChange();
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  DECLARE_MESSAGE_MAP()

 private:
  // The focus is the combo box or its edit field.
  bool HoldsFocus() const;
  void StopAndHide();
  CWnd* m_pNotifyWnd = nullptr;
};

class CAutokillEdit : public CEdit {
  DECLARE_DYNAMIC(CAutokillEdit)

 public:
  static constexpr int kMaxValue = 100;

  void SetValue(int n);
  // The window that hears the editor (a child window has no owner window).
  void SetNotifyWnd(CWnd* pWnd) { m_pNotifyWnd = pWnd; }
  // Reads the text (an optional sign and leading digits; none gives 0); a value above 100 or
  // below 0 becomes 100. Stores it and sets `changed` when it differs from the stored one, and
  // writes it to `record`.
  void GetValue(BOOL& changed, int& record);
  int Value() const { return m_nValue; }
  // The value a text reads as.
  static int ParseValue(const CString& text);

 protected:
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  DECLARE_MESSAGE_MAP()

 private:
  int m_nValue = 0;
  CWnd* m_pNotifyWnd = nullptr;
};
