#pragma once
// Views that are list and tree controls.

#include "afxcmn.h"
#include "afxwin.h"

class CListView : public CCtrlView {
  DECLARE_DYNCREATE(CListView)

 public:
  CListView();
  ~CListView() override;
  // The control of the view (the view's own window).
  CListCtrl& GetListCtrl() const;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

 private:
  mutable CListCtrl m_ctrl;
};

class CTreeView : public CCtrlView {
  DECLARE_DYNCREATE(CTreeView)

 public:
  CTreeView();
  ~CTreeView() override;
  CTreeCtrl& GetTreeCtrl() const;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

 private:
  mutable CTreeCtrl m_ctrl;
};
