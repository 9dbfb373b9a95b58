#pragma once
// Frame windows and the layout of their control bars. Included by afxwin.h.

#include <vector>

class CControlBar;
class CView;
class CDocument;

// Ids of the framework's bars and panes.
inline constexpr UINT AFX_IDW_CONTROLBAR_FIRST = 0xE800;
inline constexpr UINT AFX_IDW_CONTROLBAR_LAST = 0xE8FF;
inline constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
inline constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr UINT AFX_IDW_PREVIEW_BAR = 0xE802;
inline constexpr UINT AFX_IDW_RESIZE_BAR = 0xE803;
inline constexpr UINT AFX_IDW_REBAR = 0xE804;
inline constexpr UINT AFX_IDW_DIALOGBAR = 0xE805;
inline constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
inline constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
inline constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
inline constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
inline constexpr UINT AFX_IDW_DOCKBAR_FLOAT = 0xE81F;
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
inline constexpr UINT AFX_IDW_PANE_LAST = 0xE9FF;

// Commands that show and hide the standard bars.
inline constexpr UINT ID_VIEW_TOOLBAR = 0xE800;
inline constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;
inline constexpr UINT ID_VIEW_REBAR = 0xE804;

// Frame styles (FWS_ADDTOTITLE: the document's title goes into the caption).
inline constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
inline constexpr DWORD FWS_PREFIXTITLE = 0x00004000;
inline constexpr DWORD FWS_SNAPTOBARS = 0x00002000;

// Docking sides of EnableDocking / CControlBar::EnableDocking.
inline constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
inline constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
inline constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
inline constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
inline constexpr DWORD CBRS_ALIGN_ANY = 0xF000;

// Private messages of the layout and the status line.
inline constexpr UINT WM_SIZEPARENT = 0x0361;        // lParam AFX_SIZEPARENTPARAMS*
inline constexpr UINT WM_SETMESSAGESTRING = 0x0362;  // wParam string id, or lParam text
inline constexpr UINT WM_RECALCPARENT = 0x0368;

// What WM_SIZEPARENT hands each bar: the bar takes its strip off rect (and adds its size to
// sizeTotal); with bStretch the bar spans the whole side. Bars are placed with SetWindowPos as
// they answer when hDWP is not null (no deferred positioning here); a query leaves it null.
struct AFX_SIZEPARENTPARAMS {
  void* hDWP = nullptr;
  RECT rect{};
  SIZE sizeTotal{};
  BOOL bStretch = TRUE;
};

// A top-level window hosting control bars and a client pane (AFX_IDW_PANE_FIRST).
class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  CFrameWnd();
  ~CFrameWnd() override;

  static const CRect rectDefault;

  using CWnd::Create;

  BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, LPCWSTR lpszMenuName = nullptr,
              DWORD dwExStyle = 0, CCreateContext* pContext = nullptr);

  // Places the bars (RepositionBars over the control-bar ids) and gives the pane the rest.
  virtual void RecalcLayout(BOOL bNotify = TRUE);

  // ---- Control bars of this frame.
  void AddControlBar(CControlBar* pBar);
  void RemoveControlBar(CControlBar* pBar);
  CControlBar* GetControlBar(UINT nID);
  void ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay);
  void EnableDocking(DWORD dwDockStyle);
  void DockControlBar(CControlBar* pBar, UINT nDockBarID = 0, LPCRECT lpRect = nullptr);
  // Takes the bar out into a tool window of its own at point (screen); DockControlBar puts it back.
  void FloatControlBar(CControlBar* pBar, CPoint point, DWORD dwStyle = CBRS_ALIGN_TOP);
  // ID_VIEW_TOOLBAR / ID_VIEW_STATUS_BAR: toggles the bar of that id; its menu item is checked
  // while the bar shows.
  afx_msg BOOL OnBarCheck(UINT nID);
  afx_msg void OnUpdateControlBarMenu(CCmdUI* pCmdUI);
  // The status line (pane 0 of the message bar).
  virtual CWnd* GetMessageBar();
  virtual void SetMessageText(LPCWSTR lpszText);
  void SetMessageText(UINT nID);

  std::vector<CControlBar*> m_listControlBars;
  DWORD m_dwDockStyle = 0;
  BOOL m_bInRecalcLayout = FALSE;

 protected:
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};
