// The tool frame: the base of every window that lives in the docking framework. It carries a
// caption bar along its top edge, a hidden status bar, an extra border of bevel lines around its
// view area and a placement mode that decides how LoadFrame parents and creates it. In the dock,
// its parent is a node (CFloatFrameWnd) that shows it as a tab and mirrors its caption.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "afxext.h"
#include "afxwin.h"
#include "docking/dock_theme.h"
#include "uicommon/new_frame.h"

// The batch event of a frame opened to be printed (modes 4, 6) or forwarded (mode 5): set exactly
// once, by the frame when it goes, or by whoever gives up opening it first, so that the batch
// neither waits for it forever nor counts it twice.
class CBatchDoneSignal {
 public:
  explicit CBatchDoneSignal(std::function<void()> set) : m_set(std::move(set)) {}
  // The first call sets the event; later ones do nothing.
  void Set() {
    if (!m_done.exchange(true) && m_set) m_set();
  }

 private:
  std::function<void()> m_set;
  std::atomic<bool> m_done{false};
};

// Adds 1 to each side of the rectangle that the edge-flag word flags (left 0x11/0x100, top
// 0x22/0x200, right 0x44/0x400, bottom 0x88/0x800/0x1000).
void CountBorderInsets(DWORD flags, RECT& rect);

// The bar across the top of a tool frame (and of the main frame): a container of child windows
// (toolbars, fields, any window) in rows, with separators between them and lines under each row.
// Its height is that of its rows, so the frame's client area begins below it.
class CToolCap : public CControlBar {
  DECLARE_DYNAMIC(CToolCap)

 public:
  // Item flags.
  static constexpr DWORD kDarkRow = 0x2000;      // on a row start: the row filled dark
  static constexpr DWORD kRightAlign = 0x10000;  // against the right edge; no margin in its height
  static constexpr DWORD kNewRow = 0x20000;
  static constexpr DWORD kWrap = 0x40000;        // re-laid out to the width left in its row
  static constexpr DWORD kNoSeparator = 0x80000;
  static constexpr DWORD kFullWidth = 0x200000;
  static constexpr DWORD kNoRowLines = 0x400000;  // on a row start: no double line under the row
  static constexpr DWORD kNoListText = 0x800000;  // CreateToolBar: buttons without the list style

  struct WININFO {
    int x = 0;
    int y = 0;
    CWnd* window = nullptr;
    DWORD flags = 0;
    int height = 0;
    int width = 0;
    BOOL owned = FALSE;
  };

  CToolCap() = default;
  ~CToolCap() override;
  using CWnd::Create;
  BOOL Create(CWnd* parent, UINT id);

  void SetBorders(DWORD outer, DWORD inner);
  void AddWindow(CWnd* window, int width, int height, DWORD flags, int margin, BOOL owned);
  // Size from the window's rectangle; margin 1 (AddCtrl) or 2 (AddCtrlPadded); not owned.
  void AddCtrl(CWnd* window, DWORD flags);
  void AddCtrlPadded(CWnd* window, DWORD flags);
  // An existing toolbar, not owned, at its horizontal layout size.
  void AddToolBar(CToolBar* toolbar, DWORD flags);
  // A toolbar of that resource, owned by the bar; dropDownButton (1-based, 0: none) gets a
  // drop-down arrow; texts label the buttons in order. Null when the toolbar cannot be made.
  CToolBar* CreateToolBar(UINT toolbarId, DWORD flags, int dropDownButton, const std::vector<CString>& texts);
  CToolBar* CreateToolBar(UINT toolbarId, DWORD flags, int dropDownButton) {
    return CreateToolBar(toolbarId, flags, dropDownButton, {});
  }
  void RemoveWindow(UINT controlId);
  void RemoveAll();
  void SetButtonInfo(UINT command, UINT style, int image);
  // The button's rectangle in toolbar coordinates; the item's index, -1 when no toolbar holds it.
  int GetButtonRect(UINT command, RECT& rect);
  void SetDropDown(UINT command);
  int UpdateToolBarSize(int item);
  CWnd* GetItemWindow(int index) const;
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  const WININFO& GetItem(int index) const;
  CRect GetInsets() const { return m_insets; }
  DWORD GetOuterEdges() const { return m_dwOuter; }
  DWORD GetInnerEdges() const { return m_dwInner; }
  int GetHeight() const;
  void RecalcLayout();

  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
  CSize CalcDynamicLayout(int length, DWORD mode) override;
  void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg LRESULT OnThemeChanged(WPARAM, LPARAM);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  // The first toolbar item holding the command, its index in *index; null when none does.
  CToolBar* FindToolBar(UINT command, int* index, int* button);
  // The width and height a toolbar asks for (fixed horizontal layout and maximum size), after
  // re-applying its button size; the button height in *buttonHeight.
  CSize MeasureToolBar(CToolBar* toolbar, int* buttonHeight);
  // Width of the frame that docks the bar.
  int DockWidth();
  CRect ItemRect(const WININFO& item);

  std::vector<WININFO> m_items;
  DWORD m_dwOuter = 0;
  DWORD m_dwInner = 0;
  CRect m_insets{0, 0, 0, 0};
  ThemeHandle m_theme;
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
  // The caption bar's operations, one to one.
  void AddCapWindow(CWnd* window, DWORD flags) { m_wndCap.AddCtrl(window, flags); }
  void AddCapWindow2(CWnd* window, DWORD flags) { m_wndCap.AddCtrlPadded(window, flags); }
  CToolBar* AddCapToolBar(UINT toolbarId, DWORD flags, int dropDownButton, const std::vector<CString>& texts) {
    return m_wndCap.CreateToolBar(toolbarId, flags, dropDownButton, texts);
  }
  CToolBar* AddCapButtons(UINT toolbarId, DWORD flags, int dropDownButton) {
    return m_wndCap.CreateToolBar(toolbarId, flags, dropDownButton);
  }
  void AddCapToolBarWnd(CToolBar* toolbar, DWORD flags) { m_wndCap.AddToolBar(toolbar, flags); }
  void ClearCap() { m_wndCap.RemoveAll(); }
  void SetCapEdges(DWORD outer, DWORD inner) { m_wndCap.SetBorders(outer, inner); }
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
  // A batch frame's event (modes 4-6), set when the frame's window goes; null for other frames.
  std::shared_ptr<CBatchDoneSignal> m_batchDone;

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
  // A frame made with Create that its owner does not keep: deleted with its window, as LoadFrame's.
  void DeleteWithWindow() { m_bDeleteWithWindow = TRUE; }
  DECLARE_MESSAGE_MAP()

 private:
  // Adds the extra border to the border rectangle when its sides changed since the last time.
  void ApplyExtraBorder();
  BOOL m_bDeleteWithWindow = FALSE;
};
