#pragma once
// The rich edit view: a view that is a rich edit control.

#include <vector>

#include "afxcmn.h"
#include "afxfind_.h"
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
  virtual void OnTextNotFound(LPCWSTR);  // beeps
  // Selects the next match after (or before, !bNext) the selection, going round the ends of the
  // text once; FALSE when there is none.
  BOOL FindText(LPCWSTR lpszFind, BOOL bCase = TRUE, BOOL bWord = TRUE, BOOL bNext = TRUE);
  // The same without going round: to the end (or the start) only.
  BOOL FindTextSimple(LPCWSTR lpszFind, BOOL bCase = TRUE, BOOL bWord = TRUE, BOOL bNext = TRUE);
  // The modeless dialog of ID_EDIT_FIND / ID_EDIT_REPLACE, ID_EDIT_REPEAT, and its reports.
  afx_msg void OnEditFind();
  afx_msg void OnEditReplace();
  afx_msg void OnEditRepeat();
  afx_msg LRESULT OnFindReplaceCmd(WPARAM, LPARAM lParam);

  void OnInitialUpdate() override;

  // Printing through EM_FORMATRANGE, page after page into the printer's page less m_rectMargin
  // (twips); m_aPageStart holds the first character of each page found so far.
  BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
  void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo = nullptr) override;
  void OnPrint(CDC* pDC, CPrintInfo* pInfo) override;
  void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  // Formats [nIndexStart, nIndexStop) (-1: to the end) into rectLayout (twips), drawing it when
  // bOutput; returns the first character that did not fit, with rectLayout's bottom moved up to
  // the bottom of the text laid out.
  long PrintInsideRect(CDC* pDC, RECT& rectLayout, long nIndexStart, long nIndexStop, BOOL bOutput);
  // One page of the print rectangle from nIndexStart; returns the next page's first character.
  long PrintPage(CDC* pDC, long nIndexStart, long nIndexStop);
  CRect GetPrintRect() const;
  CRect GetPageRect() const { return CRect(0, 0, m_sizePaper.cx, m_sizePaper.cy); }
  std::vector<long> m_aPageStart;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  long TextLength() const;
  long PrintPage(CDC* pDC, long nIndexStart, long nIndexStop, BOOL bOutput);
  mutable CRichEditCtrl m_ctrl;
};
