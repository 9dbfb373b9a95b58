#pragma once
// The edit view: a view that is a multi-line edit control.

#include "afxfind_.h"
#include "afxwin.h"

class CEditView : public CCtrlView {
  DECLARE_DYNCREATE(CEditView)

 public:
  CEditView();
  ~CEditView() override;
  CEdit& GetEditCtrl() const;
  // The text as ANSI bytes: written whole, or read to the end of the archive.
  void SerializeRaw(CArchive& ar);

  // Find and replace from the current selection on, through the modeless dialog of
  // ID_EDIT_FIND / ID_EDIT_REPLACE (ID_EDIT_REPEAT finds the last text again) or directly.
  // OnTextNotFound hears a failed search (it beeps).
  virtual void OnFindNext(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord);
  virtual void OnReplaceSel(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord, LPCWSTR lpszReplace);
  virtual void OnReplaceAll(LPCWSTR lpszFind, LPCWSTR lpszReplace, BOOL bCase, BOOL bWord);
  virtual void OnTextNotFound(LPCWSTR);
  // Selects the next match after (or before, !bNext) the selection, going round the ends of the
  // text once; FALSE when there is none.
  BOOL FindText(LPCWSTR lpszFind, BOOL bNext = TRUE, BOOL bCase = TRUE, BOOL bWord = FALSE);
  // The same without going round: to the end (or the start) only.
  BOOL FindTextSimple(LPCWSTR lpszFind, BOOL bNext = TRUE, BOOL bCase = TRUE, BOOL bWord = FALSE);

  afx_msg void OnEditFind();
  afx_msg void OnEditReplace();
  afx_msg void OnEditRepeat();
  afx_msg LRESULT OnFindReplaceCmd(WPARAM, LPARAM lParam);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  mutable CEdit m_ctrl;
};
