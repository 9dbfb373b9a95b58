// Window classes that follow their size with a layout manager: a dialog, a dialog bar, a form
// view, a property page and a property sheet. They keep their size limits from the pane tree,
// remember their placement in the application's profile and keep dialog controls' command state
// current while idle. A separator control and the visual-styles loader complete the set.
#pragma once

#include "afxdlgs.h"
#include "afxext.h"
#include "afxview_.h"
#include "win32/module.h"
#include "wizard/layout_mgr.h"

// Dialogs and pages whose controls take their enabled and checked state from update handlers
// while the window is idle.
class CUpdatingDialog : public CDialog {
 public:
  using CDialog::CDialog;

 protected:
  afx_msg LRESULT OnKickIdle(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};

class CLayoutDialog : public CUpdatingDialog {
 public:
  // section: the profile section of the window placement (null: none is kept).
  explicit CLayoutDialog(UINT nIDTemplate, CWnd* pParent = nullptr, LPCWSTR section = nullptr, bool sizeGrip = false);
  CLayoutMgr m_layout{this};
  bool m_sizeGrip;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* mmi);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg void OnWindowPosChanged(WINDOWPOS* pos);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

class CLayoutDialogBar : public CDialogBar {
 public:
  // The bar's manager: no outer borders; 4 pixels in on every side while the bar floats.
  class BarLayout : public CLayoutMgr {
   public:
    explicit BarLayout(CLayoutDialogBar* bar);
    void GetLayoutRect(RECT* out) override;

   private:
    CLayoutDialogBar* bar_;
  };

  CLayoutDialogBar() = default;
  BarLayout m_layout{this};
  // Derived bars build their tree here, when the bar gets WM_INITDIALOG.
  virtual BOOL InitLayout() { return FALSE; }

 protected:
  afx_msg LRESULT OnInitDialogMsg(WPARAM, LPARAM);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* mmi);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

class CLayoutFormView : public CFormView {
 public:
  explicit CLayoutFormView(UINT nIDTemplate, LPCWSTR section = nullptr);
  CLayoutMgr m_layout{this};

 protected:
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* mmi);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()
};

class CUpdatingPropertyPage : public CPropertyPage {
  DECLARE_DYNAMIC(CUpdatingPropertyPage)

 public:
  using CPropertyPage::CPropertyPage;

 protected:
  afx_msg LRESULT OnKickIdle(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};

class CLayoutPropertyPage : public CUpdatingPropertyPage {
  DECLARE_DYNAMIC(CLayoutPropertyPage)

 public:
  CLayoutPropertyPage() = default;
  explicit CLayoutPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
  explicit CLayoutPropertyPage(LPCWSTR lpszTemplateName, UINT nIDCaption = 0);
  CLayoutMgr m_layout{this};
  bool m_locked = false;
  // Moves the page while it is locked against the sheet's own positioning.
  void MoveLocked(const RECT& r);

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* mmi);
  afx_msg void OnWindowPosChanging(WINDOWPOS* pos);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

class CUpdatingPropertySheet : public CPropertySheet {
  DECLARE_DYNAMIC(CUpdatingPropertySheet)

 public:
  using CPropertySheet::CPropertySheet;

 protected:
  afx_msg LRESULT OnKickIdle(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};

class CLayoutPropertySheet : public CUpdatingPropertySheet {
  DECLARE_DYNAMIC(CLayoutPropertySheet)

 public:
  CLayoutPropertySheet(LPCWSTR caption, CWnd* pParent = nullptr, UINT firstPage = 0, LPCWSTR section = nullptr,
                       bool sizeGrip = false);
  CLayoutMgr m_layout{this};
  bool m_sizeGrip;
  int m_sizeGripHeight = 2;
  // Where the pages go, in the sheet's client coordinates.
  const RECT& PageRect() const { return m_pageRect; }

  // Appends the tab control's item (the page area) to the root.
  virtual void AddPageArea(CLayoutMgr::PaneRef root, CLayoutMgr::CPaneBase tabItem);
  // Fills the button row.
  virtual void AddButtons(CLayoutMgr::PaneRef row);

 protected:
  virtual BOOL OnInitDialog();
  void LayoutPage();
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg LRESULT OnInitDialogMsg(WPARAM, LPARAM);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* mmi);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg void OnWindowPosChanged(WINDOWPOS* pos);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  CLayoutMgr::CPaneBase m_tabItem;
  RECT m_initialRect{};
  RECT m_pageRect{};
  SIZE m_lastSize{};
};

// An etched line, horizontal or vertical, optionally with a text over a horizontal one.
class CSeparator : public CStatic {
 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  DECLARE_MESSAGE_MAP()
};

// The size grip square at the bottom right of a window (in window coordinates when `window`,
// else in client coordinates).
RECT LayoutSizeGripRect(HWND h, bool window);
// Paints the size grip into the client area: the themed gripper when the application is
// themed, else the classic frame control.
void DrawSizeGrip(CWnd* wnd, CDC* pDC);

using HTHEME = HANDLE;

// The visual-styles library, looked up by name on every call; without it every function runs
// a replacement that reports failure (E_FAIL, or FALSE for the yes/no queries).
class ThemeLibrary {
 public:
  ThemeLibrary();
  ~ThemeLibrary();
  ThemeLibrary(const ThemeLibrary&) = delete;
  ThemeLibrary& operator=(const ThemeLibrary&) = delete;
  static ThemeLibrary& Instance();

  bool IsLoaded() const { return uxtheme_ != nullptr; }
  HTHEME OpenThemeData(HWND h, LPCWSTR classList);
  HRESULT CloseThemeData(HTHEME theme);
  HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip);
  HRESULT DrawThemeText(HTHEME theme, HDC dc, int part, int state, LPCWSTR text, int count, DWORD flags,
                        DWORD flags2, const RECT* rect);
  HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC dc, int part, int state, const RECT* bounds, RECT* content);
  HRESULT GetThemeInt(HTHEME theme, int part, int state, int prop, int* value);
  HRESULT GetThemeColor(HTHEME theme, int part, int state, int prop, COLORREF* color);
  BOOL IsAppThemed();
  BOOL IsThemeActive();
  BOOL IsThemeBackgroundPartiallyTransparent(HTHEME theme, int part, int state);
  // Paints a control's non-client border in the theme; false (nothing drawn) when not themed.
  bool DrawThemedBorder(HWND h, HRGN updateRegion);

  // Theme data for a window and class list, closed when released.
  class Theme {
   public:
    Theme(HWND h, LPCWSTR classList);
    ~Theme();
    Theme(const Theme&) = delete;
    Theme& operator=(const Theme&) = delete;
    HTHEME get() const { return theme_; }
    explicit operator bool() const { return theme_ != nullptr; }

   private:
    HTHEME theme_;
  };

 private:
  FARPROC Find(const char* name) const;
  HMODULE uxtheme_ = nullptr;
};
