// The wizard framework: a property sheet (normal or wizard mode) and a dialog with a white header
// band showing the current page's title in bold, its subtitle and a picture at the right, above
// the pages and a row of buttons, all laid out by the layout manager. Pages report user changes
// to the sheet, store their data when OK, Apply or Finish is pressed (a refusal keeps the sheet
// open) and re-read when a sheet opened from them has applied its changes.
#pragma once

#include "afxcmn.h"
#include "afxdlgs.h"
#include "win32/prsht.h"
#include "wizard/layout_windows.h"

// A font built from a LOGFONT: the system menu font unless another is given, with the face,
// weight and height adjustable before it is made.
class CAutoFont : public CFont {
 public:
  CAutoFont();  // the system menu font
  explicit CAutoFont(const LOGFONTW& lf);
  explicit CAutoFont(LPCWSTR faceName);
  // The system menu font (non-client metrics), or the default GUI font's when unavailable.
  static LOGFONTW MenuFont();
  void SetFaceName(LPCWSTR faceName);
  void SetBold(bool bold);
  void SetHeight(LONG height);
  const LOGFONTW& LogFont() const { return m_lf; }
  // Makes the font from the LOGFONT again (after a change).
  BOOL Rebuild();

 private:
  LOGFONTW m_lf{};
};

namespace Vo {

// Messages between the pages and their sheet (or the window that opened a sheet).
inline constexpr UINT WM_WIZARD_ENABLEOK = WM_USER + 68;       // 1092: wParam enables IDOK
inline constexpr UINT WM_WIZARD_TITLEPREFIX = WM_USER + 69;    // 1093: lParam the prefix text
inline constexpr UINT WM_WIZARD_CHANGESAPPLIED = WM_USER + 70;  // 1094: the pages re-read (query 2)

// PSM_QUERYSIBLINGS codes of the framework's pages.
inline constexpr WPARAM kQueryCommitted = 0;  // after a commit: a non-zero answer objects
inline constexpr WPARAM kQuerySave = 1;       // SaveData; -1 stops the query
inline constexpr WPARAM kQueryRefresh = 2;    // RefreshData

// A bitmap loaded from the module's bitmap resources at construction.
class BitmapFromResource : public CBitmap {
 public:
  explicit BitmapFromResource(UINT bitmapId);
};

// The tab control of a single-page sheet: its whole client area in the button-face colour with
// an etched line along the bottom, so no tab shows.
class WizardTabControl : public CTabCtrl {
 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()
};

class WizardPage : public CLayoutPropertyPage {
  DECLARE_DYNAMIC(WizardPage)

 public:
  WizardPage();
  // Title and subtitle come from string resources (0: none; an empty title reads as the page's
  // window text).
  WizardPage(UINT dialogId, UINT captionId, UINT titleId, UINT subtitleId);
  WizardPage(LPCWSTR templateName, UINT captionId, UINT titleId, UINT subtitleId);

  void SetTitle(LPCWSTR text) { m_title = text ? text : u""; }
  void SetSubtitle(LPCWSTR text) { m_subtitle = text ? text : u""; }
  CString GetTitle() const;
  CString GetSubtitle() const { return m_subtitle; }
  CFont* GetTitleFont() { return &m_titleFont; }
  void SetItemTextFromResource(int controlId, UINT stringId);

  // Wizard mode only: true adds Finish on the last page and Next on any other (and Finish with
  // PSH_WIZARDHASFINISH); false removes both, showing Finish disabled with PSH_WIZARDHASFINISH.
  void EnableForward(bool forward);
  // Enables or disables the sheet's OK button (message 1092).
  void EnableOK(bool enable);
  // The sheet's title becomes "prefix - caption" (message 1093).
  void SetTitlePrefix(LPCWSTR prefix);
  // The same with the window text of the page's control `id` (an empty prefix without one).
  void SetTitlePrefixFromControl(UINT id);
  // Wizard mode only: posts the page's button bits to the sheet.
  void UpdateWizardButtons();
  DWORD GetWizardButtons() const { return m_wizardButtons; }

  // Hides CDialog::UpdateData: control changes during the exchange do not mark the page.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  bool InDataExchange() const { return m_exchanging > 0; }

  // While set, an object list page enables OK and marks itself modified by its selection.
  bool m_selection = false;

  // A picture for the header's right side (none by default).
  virtual CBitmap* GetHeaderBitmap() { return nullptr; }
  virtual HICON GetHeaderIcon() { return nullptr; }
  // Stores the controls' values into the edited object: non-zero on success, 0 on failure (the
  // sheet stays open), -1 to stop a Finish.
  virtual int SaveData() { return 1; }
  // Re-reads after a sheet opened from this page applied its changes.
  virtual void RefreshData() {}

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnApply() override;
  BOOL OnWizardFinish() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg LRESULT OnQuerySiblings(WPARAM wParam, LPARAM lParam);
  // Message 1094 reaching the page (a sheet opened with the page as parent): to its sheet.
  afx_msg LRESULT OnChangesAppliedMsg(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void Init(UINT titleId, UINT subtitleId);
  bool InWizard() const;
  DWORD m_wizardButtons = PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH;
  CAutoFont m_titleFont;
  CString m_title, m_subtitle;
  int m_exchanging = 0;
};

// What a header band shows; painted by both the sheet and the dialog.
struct WizardHeader {
  int height = 0;
  CFont* titleFont = nullptr;
  CFont* textFont = nullptr;
  CBitmap* bitmap = nullptr;
  HICON icon = nullptr;
  CString title, subtitle;
};
// Paints the band across the client width of `wnd`: white, an etched line at its bottom, the
// picture at the right, the title (bold, top third) and the word-wrapped subtitle.
void PaintWizardHeader(CWnd* wnd, CDC* dc, const WizardHeader& header);

class WizardSheet : public CLayoutPropertySheet {
  DECLARE_DYNAMIC(WizardSheet)

 public:
  // headerBitmap is copied (may be null); section: the profile section of the placement.
  explicit WizardSheet(LPCWSTR caption, CWnd* parent = nullptr, UINT selectPage = 0, CBitmap* headerBitmap = nullptr,
                       LPCWSTR section = nullptr, bool sizeGrip = true, int headerHeight = 64);
  ~WizardSheet() override;

  void SetCaption(LPCWSTR text);
  void SetTitlePrefix(LPCWSTR text);
  void SetFinishText(LPCWSTR text);
  void SetVersionText(LPCWSTR version);
  void SetCancelToClose();
  void EnableOK(bool enable);
  void SetResizable(bool resizable) { m_resizable = resizable; }
  void SetIcon(HICON icon);
  bool IsWizardMode() const { return IsWizard() != FALSE; }
  void SetWizardModeWithFinish();
  void UpdateTitle();
  // "prefix - caption", or the caption alone without a prefix.
  CString GetFullTitle() const;
  CString GetCaption() const { return m_caption; }
  CString GetVersionText() const { return m_versionText; }
  bool IsModified() const { return m_modified; }
  int GetHeaderHeight() const { return m_headerHeight; }
  // The button that last committed (IDOK, Apply or Finish), 0 before.
  int GetCommittedButton() const { return m_committedButton; }
  // A page's store failed during the current commit: the sheet stays open.
  void ReportApplyFailure() { m_applyFailed = true; }

  // After a commit that every page accepted (base: nothing).
  virtual void OnChangesApplied() {}
  // IDOK, Apply (12321) or Finish (12325): the pages apply, then the committed query.
  virtual BOOL OnCommitButton(UINT id);

  void AddPageArea(CLayoutMgr::PaneRef root, CLayoutMgr::CPaneBase tabItem) override;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnWindowPosChanging(WINDOWPOS* pos);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  DECLARE_MESSAGE_MAP()

  int m_headerHeight;
  bool m_cancelToClose = false;
  bool m_okEnabled = true;
  bool m_modified = false;
  bool m_resizable = true;
  CAutoFont m_titleFont;
  CAutoFont m_textFont;
  CBitmap m_headerBitmap;
  HICON m_icon = nullptr;
  CString m_caption, m_versionText, m_titlePrefix, m_okText, m_finishText;
  WizardTabControl m_tab;

 private:
  bool m_settingTitle = false;
  bool m_applyFailed = false;
  int m_committedButton = 0;
  SIZE m_fixedSize{};
};

class WizardDialog : public CLayoutDialog {
 public:
  WizardDialog(UINT dialogId, CWnd* parent = nullptr, LPCWSTR title = nullptr, LPCWSTR subtitle = nullptr,
               CBitmap* headerBitmap = nullptr, LPCWSTR section = nullptr, bool sizeGrip = true,
               int headerHeight = 64);

  void SetTitle(LPCWSTR text);
  void SetSubtitle(LPCWSTR text);
  int GetHeaderHeight() const { return m_headerHeight; }
  void SetItemTextFromResource(int controlId, UINT stringId);
  // The caption becomes the control's text, " - " and the string (the string alone for id 0).
  void SetCaptionFromResource(UINT stringId, int controlId);
  void EnableApply(bool enable);

 protected:
  afx_msg void OnApplyButton();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()

  int m_headerHeight;
  CAutoFont m_titleFont;
  CAutoFont m_textFont;
  CBitmap m_headerBitmap;
  CString m_title, m_subtitle;
};

}  // namespace Vo
