// The text bar: a short list of labelled lines (label, then value), each text in its own
// read-only transparent rich-edit control so that it can be selected and copied but not edited.
// One window of the caller can be attached to a line and is laid out in front of its text.
#pragma once

#include <memory>
#include <vector>

#include "afxcmn.h"
#include "afxext.h"
#include "afxwin.h"
#include "docking/dock_theme.h"

// A read-only rich edit over its parent's background: keys that scroll or move repaint the
// parent under it; Ctrl+C copies the selection and goes no further (no frame accelerator).
class CTransparentRichEditCtrl : public CRichEditCtrl {
 public:
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()

 private:
  void RepaintParentUnder();
};

class CTextWnd : public CControlBar {
  DECLARE_DYNAMIC(CTextWnd)

 public:
  static constexpr UINT kControlId = 4567;
  static constexpr int kMaxTextHeight = 52;

  struct TEXTINFO {
    BYTE heading = 0;
    BYTE labelBold = 0;
    BYTE valueBold = 0;
    BYTE thirdBold = 0;
    CString label;
    CString value;
    CString third;  // stored, not shown
    std::unique_ptr<CTransparentRichEditCtrl> labelCtrl;
    std::unique_ptr<CTransparentRichEditCtrl> valueCtrl;
  };

  CTextWnd() = default;
  ~CTextWnd() override;
  using CWnd::Create;

  void SetLine(BOOL heading, int index, LPCWSTR label, BOOL labelBold, LPCWSTR value, BOOL valueBold,
               LPCWSTR third = nullptr, BOOL thirdBold = FALSE);
  void SetLineWindow(int line, CWnd* window);
  // Both controls of the line exist; an index outside the lines is an invalid argument.
  BOOL HasLineControls(int index) const;
  void Clear();
  int GetLastLine() const { return m_nLastLine; }
  int GetLineCount() const { return static_cast<int>(m_lines.size()); }
  CTransparentRichEditCtrl* GetLabelCtrl(int index) const;
  CTransparentRichEditCtrl* GetValueCtrl(int index) const;
  // Lays the lines out for width `length` (negative: the client width); answers the height.
  int Layout(int length);

  CSize CalcDynamicLayout(int length, DWORD mode) override;
  void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnPaint();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg LRESULT OnThemeChanged(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<CTransparentRichEditCtrl> MakeControl(BOOL vscroll);
  void DestroyControls();

  std::vector<TEXTINFO> m_lines;
  int m_nLastLine = 0;
  COLORREF m_crBack = ::GetSysColor(COLOR_BTNFACE);
  CWnd* m_pLineWnd = nullptr;
  int m_nLineWnd = 0;
  ThemeHandle m_theme;
};
