// The number box of the dial window: a flat combo box whose edit part is the recipient addressing
// control in phone mode and whose drop-down lists the recently used numbers of the own telephone,
// each shown as the directory contact it belongs to or as the number in its display form.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "afxwin.h"
#include "client_addressing_ui/addressing_ctrl.h"
#include "client_framework/virtual_report.h"

namespace telephony {

// The contact a number belongs to: its NAME, the field holding the number and that field's caption.
struct SolvedNumber {
  std::string name, field, caption;
};

// What the box lists: the recent numbers (loaded by `load` when there are none yet), their
// contacts and their display forms.
struct RecentNumberSource {
  std::function<std::vector<std::string>()> numbers;
  std::function<void()> load;
  std::function<std::optional<SolvedNumber>(const std::string& number)> solve;
  std::function<std::string(const std::string& number)> localize;
};

class CRtfComboBox : public CWnd {
 public:
  static constexpr UINT kEditId = 45667;
  static constexpr UINT kListId = 4567;
  static constexpr int kMaxEntries = 16;
  static constexpr UINT kChoiceMessage = WM_APP + 0x1A1;  // posted to itself, wParam the row

  CRtfComboBox(veldra::addressing::AddressingServices services, RecentNumberSource source);
  ~CRtfComboBox() override;

  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  veldra::addressing::CAddressingCtrl& Field() { return *field_; }
  // Down in the field, with none of the field's own lists open, opens the recent numbers.
  BOOL PreTranslateMessage(MSG* msg) override;
  std::string GetPhoneNumber() { return field_->GetPhoneNumber(); }
  // Posted to the owner (else the parent) when Enter is pressed in the field; -1: nothing.
  UINT m_nConfirmCommand = static_cast<UINT>(-1);

  // Opens the list of recent numbers below the box (above it near the bottom of the screen);
  // nothing opens without recent numbers.
  void OpenDropDown();
  CDropDownView* DropDown() const;
  const std::vector<CString>& Rows() const { return rows_; }
  // The text of recent number i: with `forList` as the list shows it (the contact's name, with
  // the field's caption when `withField`), else as it goes into the field ("name [FIELD]").
  std::string FormatEntry(bool forList, int index, bool withField);
  // A row was chosen: its text replaces the field's content.
  void Choose(int row);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnChoice(WPARAM row, LPARAM);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

 private:
  CRect ButtonRect() const;
  void CloseDropDown();

  std::unique_ptr<veldra::addressing::CAddressingCtrl> field_;
  RecentNumberSource source_;
  std::vector<std::string> numbers_;  // the numbers the open list shows
  std::vector<CString> rows_;
  HWND list_ = nullptr;
};

}  // namespace telephony
