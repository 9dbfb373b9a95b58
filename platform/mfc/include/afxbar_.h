#pragma once
// Control bars: toolbar, status bar, rebar and dialog bar over their controls.
//
// A bar is a child of a frame (or of any window) with an id in AFX_IDW_CONTROLBAR_FIRST..LAST;
// the frame's RecalcLayout sends each bar WM_SIZEPARENT, the bar takes its strip off the
// remaining client rectangle by its alignment (CBRS_ALIGN_*) in creation order, and the pane
// gets what is left. In the idle pass (WM_IDLEUPDATECMDUI) a visible bar updates its items
// through the update handlers of its frame.

#include <vector>

#include "afxcmn.h"
#include "afxwin.h"

// ---- Bar styles (the bar's m_dwStyle; CBRS_ALIGN_* come with the frame).
inline constexpr DWORD CBRS_FLOATING = 0x0001;
inline constexpr DWORD CBRS_SIZE_FIXED = 0x0002;
inline constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0004;
inline constexpr DWORD CBRS_HIDE_INPLACE = 0x0008;
inline constexpr DWORD CBRS_TOOLTIPS = 0x0010;
inline constexpr DWORD CBRS_FLYBY = 0x0020;
inline constexpr DWORD CBRS_FLOAT_MULTI = 0x0040;
inline constexpr DWORD CBRS_BORDER_3D = 0x0080;
inline constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
inline constexpr DWORD CBRS_BORDER_TOP = 0x0200;
inline constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
inline constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
inline constexpr DWORD CBRS_BORDER_ANY = 0x0F00;
inline constexpr DWORD CBRS_GRIPPER = 0x00400000;
inline constexpr DWORD CBRS_ALL = 0x0040FFFF;
inline constexpr DWORD CBRS_NOALIGN = 0x00000000;
inline constexpr DWORD CBRS_LEFT = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT;
inline constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
inline constexpr DWORD CBRS_RIGHT = CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT;
inline constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;
inline constexpr DWORD CBRS_ORIENT_HORZ = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;
inline constexpr DWORD CBRS_ORIENT_VERT = CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT;
inline constexpr DWORD CBRS_ORIENT_ANY = CBRS_ORIENT_HORZ | CBRS_ORIENT_VERT;

// ---- Modes of CalcDynamicLayout.
inline constexpr DWORD LM_STRETCH = 0x01;   // stretch across the side
inline constexpr DWORD LM_HORZ = 0x02;      // horizontal, else vertical
inline constexpr DWORD LM_MRUWIDTH = 0x04;
inline constexpr DWORD LM_HORZDOCK = 0x08;  // docked at the top or bottom
inline constexpr DWORD LM_VERTDOCK = 0x10;  // docked at the left or right
inline constexpr DWORD LM_LENGTHY = 0x20;   // nLength is a height, else a width
inline constexpr DWORD LM_COMMIT = 0x40;

// ---- Ids: separators and panes of the status bar, the idle status text.
inline constexpr UINT ID_SEPARATOR = 0;
inline constexpr UINT ID_INDICATOR_EXT = 0xE700;
inline constexpr UINT ID_INDICATOR_CAPS = 0xE701;
inline constexpr UINT ID_INDICATOR_NUM = 0xE702;
inline constexpr UINT ID_INDICATOR_SCRL = 0xE703;
inline constexpr UINT ID_INDICATOR_OVR = 0xE704;
inline constexpr UINT ID_INDICATOR_REC = 0xE705;
inline constexpr UINT ID_INDICATOR_KANA = 0xE706;

// The TOOLBAR resource type: WORD version (1), width, height, count, then count command ids
// (0 = separator).
#define RT_TOOLBAR MAKEINTRESOURCEW(241)

// ---- Status bar pane styles.
inline constexpr UINT SBPS_NORMAL = 0x0000;
inline constexpr UINT SBPS_NOBORDERS = SBT_NOBORDERS;
inline constexpr UINT SBPS_POPOUT = SBT_POPOUT;
inline constexpr UINT SBPS_OWNERDRAW = SBT_OWNERDRAW;
inline constexpr UINT SBPS_DISABLED = 0x04000000;  // the text is not shown
inline constexpr UINT SBPS_STRETCH = 0x08000000;   // takes the width the other panes leave

// ---- Toolbar button styles of CToolBar: the button's style in the low word, its state in the
// high word with "enabled" inverted (TBBS_DISABLED).
inline constexpr UINT TBBS_BUTTON = TBSTYLE_BUTTON;
inline constexpr UINT TBBS_SEPARATOR = TBSTYLE_SEP;
inline constexpr UINT TBBS_CHECKBOX = TBSTYLE_CHECK;
inline constexpr UINT TBBS_GROUP = TBSTYLE_GROUP;
inline constexpr UINT TBBS_CHECKGROUP = TBSTYLE_CHECKGROUP;
inline constexpr UINT TBBS_DROPDOWN = TBSTYLE_DROPDOWN;
inline constexpr UINT TBBS_AUTOSIZE = TBSTYLE_AUTOSIZE;
inline constexpr UINT TBBS_NOPREFIX = TBSTYLE_NOPREFIX;
inline constexpr UINT TBBS_CHECKED = static_cast<UINT>(TBSTATE_CHECKED) << 16;
inline constexpr UINT TBBS_PRESSED = static_cast<UINT>(TBSTATE_PRESSED) << 16;
inline constexpr UINT TBBS_DISABLED = static_cast<UINT>(TBSTATE_ENABLED) << 16;
inline constexpr UINT TBBS_INDETERMINATE = static_cast<UINT>(TBSTATE_INDETERMINATE) << 16;
inline constexpr UINT TBBS_HIDDEN = static_cast<UINT>(TBSTATE_HIDDEN) << 16;
inline constexpr UINT TBBS_WRAPPED = static_cast<UINT>(TBSTATE_WRAP) << 16;
inline constexpr UINT TBBS_ELLIPSES = static_cast<UINT>(TBSTATE_ELLIPSES) << 16;
inline constexpr UINT TBBS_MARKED = static_cast<UINT>(TBSTATE_MARKED) << 16;

// ---------------------------------------------------------------------------------------------

class CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)

 public:
  CControlBar();
  // Destroys the window while the object is still a bar, so the frame forgets it.
  ~CControlBar() override;

  // The size the bar wants: with bStretch as wide (bHorz) or as high as the side allows.
  // The base answers the border sizes alone.
  virtual CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz);
  // The size for a length (a width, or a height with LM_LENGTHY; -1: the docked size) and LM_
  // mode. The base answers CalcFixedLayout(LM_STRETCH, LM_HORZ); the layout asks this one.
  virtual CSize CalcDynamicLayout(int nLength, DWORD dwMode);
  // Sets the state of the bar's items through pTarget's update handlers.
  virtual void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) = 0;

  void SetBarStyle(DWORD dwStyle);
  DWORD GetBarStyle() const { return m_dwStyle; }
  // The sides (CBRS_ALIGN_*) this bar may be docked to by the frame's DockControlBar.
  void EnableDocking(DWORD dwDockStyle);
  BOOL IsVisible() const;
  // Floating: in a tool window of its own (the frame's FloatControlBar).
  BOOL IsFloating() const { return (m_dwStyle & CBRS_FLOATING) != 0; }
  BOOL IsDockBar() const { return FALSE; }
  virtual BOOL IsHorzDocked() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0; }
  virtual int GetCount() const { return 0; }
  // Space kept free inside the bar's edges (in addition to the border lines of CBRS_BORDER_*).
  void SetBorders(int cxLeft = 0, int cyTop = 0, int cxRight = 0, int cyBottom = 0);
  void SetBorders(LPCRECT lpRect) { SetBorders(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
  CRect GetBorders() const { return CRect(m_cxLeftBorder, m_cyTopBorder, m_cxRightBorder, m_cyBottomBorder); }
  // Shrinks a rectangle by the borders and border lines.
  virtual void CalcInsideRect(CRect& rect, BOOL bHorz) const;
  // The frame the bar is registered with (its parent frame).
  CFrameWnd* GetDockingFrame() const { return m_pDockSite; }

  DWORD m_dwStyle = 0;
  DWORD m_dwDockStyle = 0;
  CFrameWnd* m_pDockSite = nullptr;
  BOOL m_bAutoDelete = FALSE;  // delete the object when its window is gone
  int m_cxLeftBorder = 6, m_cxRightBorder = 6, m_cyTopBorder = 1, m_cyBottomBorder = 1;
  int m_nMRUWidth = 32767;

 protected:
  // Window style for the control from a CBRS_ and WS_ style: the bar bits removed, the common
  // control placement switched off (the bar places itself).
  DWORD PrepareBarStyle(DWORD dwStyle);
  // Commands, notifications and item messages the bar does not handle go to its owner: the
  // frame for a bar docked in one (controls of a dialog bar, a toolbar inside a rebar).
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;
  CWnd* GetBarOwner() const;
  void BarToolTipText(NMHDR* pNMHDR) const;
  // Registers the window classes of the bar controls (ICC_* groups) before the first bar.
  static BOOL RegisterBarClasses(DWORD dwICC);

  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  friend class CFrameWnd;
  void EndFloating(CFrameWnd* pFrame);
  BOOL m_bDelayedLayout = FALSE;  // ShowControlBar(bDelay): the frame lays out at the next idle pass
};

// ---------------------------------------------------------------------------------------------

class CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)

 public:
  CToolBar();
  ~CToolBar() override;

  using CWnd::Create;
  using CWnd::CreateEx;
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT nID = AFX_IDW_TOOLBAR);
  // dwCtrlStyle: TBSTYLE_* of the control; rcBorders: the bar's borders.
  BOOL CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle = TBSTYLE_FLAT,
                DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect rcBorders = CRect(0, 0, 0, 0),
                UINT nID = AFX_IDW_TOOLBAR);

  // Buttons and image size from the TOOLBAR resource, images from the bitmap of the same id.
  // FALSE (the bar unchanged) when either is missing or the resource is malformed.
  BOOL LoadToolBar(UINT nIDResource);
  BOOL LoadToolBar(LPCWSTR lpszResourceName);
  // The button images: a bitmap resource cut into cells of the image size.
  BOOL LoadBitmap(UINT nIDResource);
  BOOL LoadBitmap(LPCWSTR lpszResourceName);
  // Replaces the buttons: ids in order (ID_SEPARATOR: a separator), images numbered 0, 1, …
  // over the non-separators. A null array makes nIDCount separators to be set by SetButtonInfo.
  BOOL SetButtons(const UINT* lpIDArray, int nIDCount);
  void SetSizes(SIZE sizeButton, SIZE sizeImage);
  // Makes the bar cyHeight high, the buttons centred.
  void SetHeight(int cyHeight);

  int CommandToIndex(UINT nIDFind) const;
  UINT GetItemID(int nIndex) const;
  void GetItemRect(int nIndex, LPRECT lpRect) const;
  UINT GetButtonStyle(int nIndex) const;
  void SetButtonStyle(int nIndex, UINT nStyle);
  // iImage is a separator's width.
  void GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const;
  void SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage);
  BOOL SetButtonText(int nIndex, LPCWSTR lpszText);
  CString GetButtonText(int nIndex) const;
  void GetButtonText(int nIndex, CString& rString) const { rString = GetButtonText(nIndex); }
  int GetCount() const override;

  // The control itself (same window).
  CToolBarCtrl& GetToolBarCtrl() const;

  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  // With a width (mode without LM_LENGTHY) the buttons wrap into rows that fit it.
  CSize CalcDynamicLayout(int nLength, DWORD dwMode) override;
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

  CSize m_sizeButton{23, 22};
  CSize m_sizeImage{16, 15};

 protected:
  // The borders lie outside the client area, so the buttons sit inside them.
  afx_msg LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL LoadToolBarFrom(LPCWSTR lpszResourceName);
  BOOL GetButton(int nIndex, TBBUTTON* pButton) const;
  void ClearWraps();
  void WrapEveryButton();
  CSize ButtonExtent() const;
  CSize ExtentWithBorders(BOOL bHorz);
  mutable CToolBarCtrl m_ctrl;     // GetToolBarCtrl's view of this window
  HIMAGELIST m_hImages = nullptr;  // the images LoadBitmap made
  int m_cyFixedHeight = 0;         // SetHeight
};

// The update state of one toolbar button (m_pOther the toolbar, m_nIndex the button).
class CToolCmdUI : public CCmdUI {
 public:
  void Enable(BOOL bOn = TRUE) override;
  void SetCheck(int nCheck = 1) override;
  void SetText(LPCWSTR lpszText) override;
};

// ---------------------------------------------------------------------------------------------

class CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)

 public:
  CStatusBar();
  ~CStatusBar() override;

  using CWnd::Create;
  using CWnd::CreateEx;
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT nID = AFX_IDW_STATUS_BAR);
  // dwCtrlStyle: SBARS_* of the control.
  BOOL CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle = 0, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT nID = AFX_IDW_STATUS_BAR);

  // One pane per id: ID_SEPARATOR an empty pane (the first one stretches), any other id a pane
  // with that string's text and width. FALSE when a string is missing (no pane is changed).
  BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);

  int CommandToIndex(UINT nIDFind) const;
  UINT GetItemID(int nIndex) const;
  void GetItemRect(int nIndex, LPRECT lpRect) const;
  // cxWidth: the text width of the pane (borders are added).
  void GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const;
  void SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth);
  UINT GetPaneStyle(int nIndex) const;
  void SetPaneStyle(int nIndex, UINT nStyle);
  CString GetPaneText(int nIndex) const;
  void GetPaneText(int nIndex, CString& rString) const { rString = GetPaneText(nIndex); }
  // FALSE for an index the bar does not have.
  BOOL SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL bUpdate = TRUE);
  int GetCount() const override { return static_cast<int>(m_panes.size()); }

  CStatusBarCtrl& GetStatusBarCtrl() const;

  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  // Panes with an id through the update handlers; the key indicators (caps, num, scroll lock)
  // follow the keyboard when no handler answers for them.
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

 protected:
  // The window text is the text of the first ID_SEPARATOR pane (the message pane).
  afx_msg LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetText(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetTextLength(WPARAM wParam, LPARAM lParam);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  struct Pane {
    UINT nID = ID_SEPARATOR;
    UINT nStyle = SBPS_NORMAL;
    int cxText = 0;
    CString strText;
  };
  bool ValidPane(int nIndex) const { return nIndex >= 0 && nIndex < GetCount(); }
  int TextWidth(const CString& text) const;
  void UpdateParts();
  void UpdatePaneText(int nIndex);
  std::vector<Pane> m_panes;
  mutable CStatusBarCtrl m_ctrl;
};

// ---------------------------------------------------------------------------------------------

class CReBar : public CControlBar {
  DECLARE_DYNAMIC(CReBar)

 public:
  CReBar();
  using CWnd::Create;
  BOOL Create(CWnd* pParentWnd, DWORD dwCtrlStyle = RBS_BANDBORDERS,
              DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_TOP,
              UINT nID = AFX_IDW_REBAR);
  // A band holding pBar (a control bar or any window): the rebar becomes its parent; the band's
  // minimum size is the bar's fixed horizontal size (a window's current size).
  BOOL AddBar(CWnd* pBar, LPCWSTR pszText = nullptr, CBitmap* pbmp = nullptr,
              DWORD dwStyle = RBBS_GRIPPERALWAYS | RBBS_FIXEDBMP);
  BOOL AddBar(CWnd* pBar, COLORREF clrFore, COLORREF clrBack, LPCWSTR pszText = nullptr,
              DWORD dwStyle = RBBS_GRIPPERALWAYS);
  CReBarCtrl& GetReBarCtrl() const;
  int GetCount() const override;

  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  // The bands' bars update themselves in the same idle pass.
  void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

 private:
  BOOL AddBarBand(CWnd* pBar, REBARBANDINFOW& info, LPCWSTR pszText);
  mutable CReBarCtrl m_ctrl;
};

// ---------------------------------------------------------------------------------------------

class CDialogBar : public CControlBar {
  DECLARE_DYNAMIC(CDialogBar)

 public:
  CDialogBar();
  using CWnd::Create;
  // A bar made from a child dialog template; nStyle: CBRS_* alignment plus WS_VISIBLE.
  BOOL Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID);
  BOOL Create(CWnd* pParentWnd, LPCWSTR lpszTemplateName, UINT nStyle, UINT nID);

  // The template's size; stretched across its side when docked there.
  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
  // The controls are enabled and checked by the update handlers of their ids.
  void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

  CSize m_sizeDefault{0, 0};
};
