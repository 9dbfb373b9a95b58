#pragma once
// The rich edit view: a view that is a rich edit control.

#include "afxcmn.h"
#include "afxwin.h"

class CRichEditView : public CCtrlView {
  DECLARE_DYNCREATE(CRichEditView)

 public:
  enum WordWrapType { WrapNone = 0, WrapToWindow = 1, WrapToTargetDevice = 2 };

  CRichEditView();
  ~CRichEditView() override;
  CRichEditCtrl& GetRichEditCtrl() const;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

  // How lines wrap; WrapChanged applies a new value to the control.
  int m_nWordWrap = WrapToWindow;
  virtual void WrapChanged();
  CSize m_sizePaper{12240, 15840};  // twips
  CRect m_rectMargin{0, 0, 0, 0};
  int m_nBulletIndent = 720;

  // Find and replace from the current selection on; OnTextNotFound hears a failed search.
  virtual void OnFindNext(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord);
  virtual void OnReplaceSel(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord, LPCWSTR lpszReplace);
  virtual void OnReplaceAll(LPCWSTR lpszFind, LPCWSTR lpszReplace, BOOL bCase, BOOL bWord);
  virtual void OnTextNotFound(LPCWSTR) {}
  // Selects the next match after (or before, !bNext) the selection; FALSE when there is none.
  BOOL FindText(LPCWSTR lpszFind, BOOL bCase = TRUE, BOOL bWord = TRUE, BOOL bNext = TRUE);

  void OnInitialUpdate() override;

 private:
  mutable CRichEditCtrl m_ctrl;
};
