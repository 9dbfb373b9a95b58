// Property sheets and pages (tabbed and wizard) over the platform's property sheet.
#pragma once

#include <vector>

#include "afxwin.h"
#include "win32/prsht.h"

// The wizard buttons as commands (the sheet's button ids).
inline constexpr int ID_WIZBACK = IDC_PROPSHEET_BACK;
inline constexpr int ID_WIZNEXT = IDC_PROPSHEET_NEXT;
inline constexpr int ID_WIZFINISH = IDC_PROPSHEET_FINISH;
inline constexpr int ID_APPLY_NOW = IDC_PROPSHEET_APPLYNOW;

class CPropertySheet;

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)

 public:
  CPropertyPage() { CommonConstruct(nullptr, 0); }
  explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
  explicit CPropertyPage(LPCWSTR lpszTemplateName, UINT nIDCaption = 0);
  void Construct(UINT nIDTemplate, UINT nIDCaption = 0);

  PROPSHEETPAGEW m_psp{};

  // Marks the page changed (the sheet enables Apply) or unchanged.
  void SetModified(BOOL bChanged = TRUE);
  LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);
  void CancelToClose();
  CPropertySheet* GetParentSheet() const { return m_pSheet; }

  // The sheet's notifications. OnSetActive reloads the controls on later visits, OnKillActive
  // saves and validates them (FALSE keeps the page), OnApply calls OnOK.
  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  virtual BOOL OnApply();
  virtual void OnReset() {}
  virtual BOOL OnQueryCancel() { return TRUE; }
  // 0 goes to the next/previous page, -1 stays, a template id goes to that page.
  virtual LRESULT OnWizardBack() { return 0; }
  virtual LRESULT OnWizardNext() { return 0; }
  virtual BOOL OnWizardFinish() { return TRUE; }
  void OnOK() override {}
  void OnCancel() override { OnReset(); }

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

 private:
  void CommonConstruct(LPCWSTR lpszTemplateName, UINT nIDCaption);
  CString m_strCaption;
  BOOL m_bFirstSetActive = TRUE;
  CPropertySheet* m_pSheet = nullptr;
  friend class CPropertySheet;
};

class CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)

 public:
  CPropertySheet() = default;
  explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  explicit CPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  void Construct(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  void Construct(LPCWSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

  PROPSHEETHEADERW m_psh{};

  void AddPage(CPropertyPage* pPage);
  void RemovePage(CPropertyPage* pPage);
  void RemovePage(int nPage);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int nPage) const;
  int GetPageIndex(CPropertyPage* pPage) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  BOOL SetActivePage(int nPage);
  BOOL SetActivePage(CPropertyPage* pPage) { return SetActivePage(GetPageIndex(pPage)); }
  void SetTitle(LPCWSTR lpszText, UINT nStyle = 0);
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  BOOL IsWizard() const { return (m_psh.dwFlags & (PSH_WIZARD | PSH_WIZARD97 | PSH_WIZARD_LITE)) != 0; }
  void SetWizardButtons(DWORD dwFlags);
  void SetFinishText(LPCWSTR lpszText);
  BOOL PressButton(int nButton);
  void EndDialog(int nEndID);

  // IDOK or IDCANCEL; a wizard gives ID_WIZFINISH or IDCANCEL; -1 when the sheet could not be made.
  virtual INT_PTR DoModal();

 private:
  std::vector<CPropertyPage*> m_pages;
  CString m_strCaption;
  CWnd* m_pParentWnd = nullptr;
  int m_nModalResult = IDCANCEL;
  friend class CPropertyPage;
};

#include "afxcdlg_.h"
