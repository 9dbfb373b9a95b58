// The tabbed frame: a tool frame whose client area holds several child windows (views or whole
// tool frames), one shown at a time. Some have a tab in a tab control along one edge, others are
// switched by code only; several tabs may share one view (the shared view), and then the derived
// frame reacts to the selection itself. The shown window always carries AFX_IDW_PANE_FIRST.
#pragma once

#include "afxcmn.h"
#include "afxtempl.h"
#include "docking/tool_frame.h"

// One child window of a tabbed frame.
struct CWindowItem {
  CRuntimeClass* pClass = nullptr;  // a view or tool frame class; none for the shared view and shared tabs
  CString strCaption;               // the tab's text
  CWnd* pWnd = nullptr;             // the window once created
  BYTE bFlag = 0;                   // the derived frame's own use; cleared when added
  BYTE bTab = 0;                    // the item has a tab
  BYTE bShared = 0;                 // the item's window is the shared view
};

class CTabbedFrame : public CToolFrame {
  DECLARE_DYNCREATE(CTabbedFrame)

 public:
  static constexpr UINT kTabCtrlId = 5678;
  static constexpr UINT kFirstPane = 0xE900;  // AFX_IDW_PANE_FIRST
  static constexpr int kMinTabWidth = 17;

  CTabbedFrame() = default;
  ~CTabbedFrame() override;

  // Tabs along the left (bHorizontal false), the top, or as buttons along the bottom (bTop false);
  // the row height follows the framework's normal font. Called before the client is created.
  void SetTabStyle(BOOL bShow, BOOL bHorizontal, BOOL bTop);
  // Creates the shared view at once (hidden, id 0xE900) and adds it as an item without tab.
  void SetSharedView(CRuntimeClass* pClass);
  BOOL AddView(CRuntimeClass* pClass);
  BOOL AddTab(CRuntimeClass* pClass, LPCTSTR pszCaption);
  // A tab that shows the shared view.
  BOOL AddSharedTab(LPCTSTR pszCaption);

  // Shows the nTab-th item with a tab (counting only those); past the last, nothing.
  virtual void SelectTab(int nTab, BOOL bNotify);
  // Shows the n-th item without a tab (counting only those).
  void SelectView(int n, BOOL bNotify);
  // Brings the item's window to front with id 0xE900; the others get 0xE901... and are hidden.
  void ActivateItem(int nIndex, BOOL bNotify);
  // The item's view (for a tool frame, its view), or none.
  CView* GetItemView(int nIndex);
  int GetCurTab();
  // Places the tab control over the inner rectangle and every item window inside it.
  void RecalcTabLayout();

  CRuntimeClass* m_pSharedViewClass = nullptr;
  CView* m_pSharedView = nullptr;
  bool m_bShowTabs = false;
  CTabCtrl m_wndTab;
  CArray<CWindowItem, const CWindowItem&> m_items;
  DWORD m_dwTabStyle = 0;
  int m_nTabHeight = 0;

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnTabSelChange(NMHDR* hdr, LRESULT* result);
  afx_msg LRESULT OnTabbedReBared(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  // The item's window as a child of this frame with that id: a view, or a tool frame.
  CWnd* CreateItemWindow(CRuntimeClass* pClass, UINT nID);
  void PlaceItemWindow(CWnd* wnd, const CRect& rect, int rows);
};
