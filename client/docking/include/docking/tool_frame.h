// The tool frame: the base of every window that lives in the docking framework. It carries a
// caption bar along its top edge, a hidden status bar, an extra border of bevel lines around its
// view area and a placement mode that decides how LoadFrame parents and creates it. In the dock,
// its parent is a node (CFloatFrameWnd) that shows it as a tab and mirrors its caption.
#pragma once

#include <functional>

#include "afxext.h"
#include "afxwin.h"
#include "uicommon/new_frame.h"

// The bar across the top of a tool frame that carries the frame's own small toolbars and
// controls. This is its frame-facing part: a control bar along the top whose height is that of
// its rows (none yet: 0).
class CToolCap : public CControlBar {
  DECLARE_DYNAMIC(CToolCap)

 public:
  CToolCap() = default;
  using CWnd::Create;
  BOOL Create(CWnd* parent, UINT id);
  int GetHeight() const { return 0; }
  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
  CSize CalcDynamicLayout(int length, DWORD mode) override;
  void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}
};

class CToolFrame : public CNewFrameWnd {
  DECLARE_DYNCREATE(CToolFrame)

 public:
  static constexpr UINT kCaptionBarId = 32802;
  static constexpr UINT kStatusBarId = 59393;
  static constexpr UINT kPreviewStringId = 877;  // "Preview"

  CToolFrame() = default;
  ~CToolFrame() override;

  // Where LoadFrame creates the frame; the base answers an empty rectangle.
  virtual void GetCreateRect(RECT& out);

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
  void RecalcLayout(BOOL bNotify = TRUE) override;

  // The extra border around the view area and the bevel lines drawn there; set before showing.
  void SetDockInfo(const RECT& extra, DWORD outerEdges, DWORD innerEdges);
  // The client area below the caption bar and above a visible status bar.
  void GetViewAreaRect(RECT& out);
  // The view area inside the border lines of both edge-flag words.
  void GetInnerRect(RECT& out);
  // The frame's caption; the preview frame in the dock always reads "Preview". The node that
  // holds the frame shows the text in its caption and in the frame's tab.
  void SetCaption(CView* pView, LPCWSTR text);
  void ShowStatusBar(BOOL show);
  CStatusBar& GetStatusBar() { return m_wndStatusBar; }
  CToolCap& GetCaptionBar() { return m_wndCap; }
  // The first direct child that is a view, in z-order.
  CView* FindChildView();
  // A view of that class as a child with the id and style; null when it cannot be made.
  CView* CreateChildView(CRuntimeClass* pClass, UINT nID, DWORD style);
  void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);

  // The view of the HTML editor that started the current print: the parent of mode-6 frames.
  static std::function<CWnd*()> s_printSourceView;
  // Answers whether a frame is the main frame's preview frame (the main frame sets it).
  static std::function<bool(const CToolFrame*)> s_isPreviewFrame;

  CToolCap m_wndCap;
  CStatusBar m_wndStatusBar;
  int m_nMode = 0;
  DWORD m_dwOuterEdges = 0;
  DWORD m_dwInnerEdges = 0;
  CRect m_rectExtra{0, 0, 0, 0};
  CRect m_rectApplied{0, 0, 0, 0};
  // The space kept around the view pane when the bars are placed (the frame's border rectangle).
  CRect m_rectBorder{0, 0, 0, 0};
  HMENU m_hMenuDefault = nullptr;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);
  afx_msg void OnUpdateHelpIndex(CCmdUI* ui);
  afx_msg LRESULT OnReBared(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnReactivateView(WPARAM wParam, LPARAM lParam);
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  // Adds the extra border to the border rectangle when its sides changed since the last time.
  void ApplyExtraBorder();
  BOOL m_bDeleteWithWindow = FALSE;
};
