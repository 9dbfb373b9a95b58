#pragma once
// The edit view: a view that is a multi-line edit control.

#include "afxwin.h"

class CEditView : public CCtrlView {
  DECLARE_DYNCREATE(CEditView)

 public:
  CEditView();
  ~CEditView() override;
  CEdit& GetEditCtrl() const;
  // The text as ANSI bytes: written whole, or read to the end of the archive.
  void SerializeRaw(CArchive& ar);

 private:
  mutable CEdit m_ctrl;
};
