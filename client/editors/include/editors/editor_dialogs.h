// The small dialogs of the text editors: a dialog base with context help, the date and time
// dialog (the current time in every date and time format of the user's locale) and the tab-stop
// dialog of a paragraph. The font dialog is the viewer's CFontPage (faxview/font_page.h).
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "afxwin.h"
#include "win32/richedit.h"

// A dialog with context help: F1 and the context menu ask the help system for the help id of the
// control (pairs of control id and help id, ending with 0).
class CCSDialog : public CDialog {
 public:
  CCSDialog(UINT nIDTemplate, CWnd* pParentWnd);
  virtual const DWORD* GetHelpIDs() = 0;

 protected:
  BOOL OnInitDialog() override;
  afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
  afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
  DECLARE_MESSAGE_MAP()
};

class CDateDialog : public CCSDialog {
 public:
  // The clock (seconds since the epoch; the system's when empty).
  explicit CDateDialog(CWnd* pParentWnd, std::function<std::time_t()> clock = {});
  const DWORD* GetHelpIDs() override;
  // The entries: the time in every short date, long date and time format, each text once.
  static std::vector<CString> Entries(std::time_t when);
  CString m_strSel;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnDblClkList();
  DECLARE_MESSAGE_MAP()

 private:
  std::function<std::time_t()> m_clock;
  CListBox m_list;
};

class CFormatTabDlg : public CCSDialog {
 public:
  static constexpr int kMaxTabs = 32;
  static constexpr int kMaxTwips = 20000;
  CFormatTabDlg(PARAFORMAT& pf, CWnd* pParentWnd);
  const DWORD* GetHelpIDs() override;

  // The list: at most 32 positions in twips, ascending, no duplicates. False (with the message
  // of string 225) when full; a duplicate is ignored.
  bool AddTab(LONG twips);
  bool RemoveTab(LONG twips);
  // A measurement of the client's unit ("1.5"", "2 cm", "36 pt", a bare number in inches) in twips;
  // false for text that is not one.
  static bool ParseMeasurement(const CString& text, LONG& twips);
  static CString FormatMeasurement(LONG twips);

  PARAFORMAT& m_pf;
  LONG m_tabs[kMaxTabs] = {};
  int m_nCount = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnSet();
  afx_msg void OnClear();
  afx_msg void OnClearAll();
  afx_msg void OnEditChange();
  afx_msg void OnSelChange();
  DECLARE_MESSAGE_MAP()

 private:
  // Reads the field: the value, none for an empty field; false after a message (kept open).
  bool ReadField(LONG& twips, bool& present);
  bool SetPending();
  void Refill();
  void UpdateButtons();
  void FocusField();
  CComboBox m_combo;
};
