// A control of text lines made of runs, some of them underlined values that the user edits in
// place (an edit box, or a drop-down list of choices). Lines of one record share a row id; whole
// records can be selected singly or as a range. It draws double-buffered (CMemDC), scrolls both
// ways, moves a current value with the keyboard and reports clicks, edits and selections to its
// parent with WM_NOTIFY.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "afxwin.h"

// Notification codes of the editable list box.
inline constexpr UINT kEditListClicked = static_cast<UINT>(-2048);   // a value was clicked
inline constexpr UINT kEditListEndEdit = static_cast<UINT>(-2051);   // an editor ended
inline constexpr UINT kEditListSelChange = static_cast<UINT>(-2052);  // the selection changed

// What the parent receives. Selection notifications fill only the header and the row id.
struct NMEDITLISTBOX {
  NMHDR hdr;
  int id;
  LPCWSTR text;
  int rowId;
  RECT rect;  // the run's left and right within its line, the line's top and bottom
};

class CEditListBoxRow {
 public:
  struct _SEditListBoxItem {
    CString text;
    CString tooltip;
    int id = -1;
    int color = -1;  // -1 the row's text colour, 0 to 9 the control's table
    bool isStatic = true;
    int left = 0, right = 0;
    bool inPlace = false;
    std::vector<CString> choices;  // not empty: the editor is a drop-down list of these
  };

  explicit CEditListBoxRow(int rowId = -1) : m_rowId(rowId) {}
  void Reset(int rowId);
  void AddText(const CString& text, int color = -1);
  void AddItem(const CString& text, int id, int color = -1, const CString& tooltip = CString(), bool inPlace = false,
               const std::vector<CString>* choices = nullptr);
  // Changes the first run with that id (the text when given, the colour when not -1).
  bool SetItem(int id, const CString* text, int color = -1);
  CString GetText() const;

  std::vector<_SEditListBoxItem> m_items;
  int m_rowId;
  int m_width = -1;  // -1: not measured yet
};

// The double-buffering device context: draws into a bitmap covering the target's clip box and
// copies it to the target when it goes. A printer target, or a failure to make the bitmap, is
// drawn on directly.
class CMemDC : public CDC {
 public:
  explicit CMemDC(CDC* target);
  ~CMemDC() override;
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;
  bool IsDirect() const { return !memory_; }

 private:
  CDC* target_;
  CBitmap bitmap_;
  CBitmap* oldBitmap_ = nullptr;
  RECT rect_{};
  bool memory_ = false;
};

class CEditListBox : public CWnd {
 public:
  // Measures a text in the DC's current font (the GDI's measure by default).
  using TextExtentFn = std::function<SIZE(CDC* dc, const CString& text)>;

  CEditListBox();
  ~CEditListBox() override;
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  void AddRow(const CEditListBoxRow& row);
  void RemoveAllRows();
  bool SetItem(int id, const CString* text, int color = -1);
  void UpdateRow(int index);
  void SetColor(int index, COLORREF color);
  COLORREF GetColor(int index) const;
  void SetSelectionMode(int mode);
  void SetShowSelectionAlways(bool show);
  void EnsureVisible(int rowId, int runIndexInRow, int rowIndex, bool repaint);
  virtual void Draw(CDC* pDC);

  void SetTextExtentFunction(TextExtentFn fn) { m_textExtent = std::move(fn); }

  // ---- State, for owners and tests.
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  const CEditListBoxRow& Row(int index) const { return *m_rows[static_cast<std::size_t>(index)]; }
  int RowAtPoint(POINT client) const;
  int LineHeight() const { return m_lineHeight; }
  int Extent() const { return m_extent; }
  int CurrentRow() const { return m_curRow; }
  int CurrentRun() const { return m_curRun; }
  int SelectionFirst() const { return m_selFirst; }
  int SelectionLast() const { return m_selLast; }
  // Line steps for a wheel turn with the system's lines-per-notch setting (0 counts as 3):
  // positive up, negative down; kWheelPage up or -kWheelPage down for the one-page setting.
  static constexpr int kWheelPage = 1 << 20;
  static int WheelSteps(int delta, UINT setting);
  // The rectangle of a run for its editor (client coordinates).
  RECT RunRect(int row, int run) const;

  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  void PreSubclassWindow() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg LRESULT OnCancelMode(WPARAM, LPARAM);
  afx_msg LRESULT OnGetFontMsg(WPARAM, LPARAM);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg UINT OnGetDlgCode();
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  DECLARE_MESSAGE_MAP()

 private:
  void MakeFonts();
  void Measure(CEditListBoxRow& row);
  void UpdateScrollBars();
  void EnsureLineHeight(CDC* dc);
  int VisibleRows(bool wholeOnly) const;
  int FirstVisible() const { return GetScrollPos(SB_VERT); }
  bool RowRect(int index, RECT* out) const;
  int RunAt(int row, int x) const;
  void Notify(UINT code, int row, int run);
  void SelectRowId(int rowId, bool extend);
  void NotifySelection(int rowId);
  void OpenEditor(int row, int run);
  bool SearchForward(int startRow, int afterRun);
  bool SearchBackward(int startRow, int beforeRun);
  void SetCurrent(int row, int run);
  void ShowTip(const CString& text);
  void HideTip();
  bool ParentIsDialog() const;

  std::vector<std::unique_ptr<CEditListBoxRow>> m_rows;
  COLORREF m_colors[10] = {};
  CFont m_font, m_underline;
  int m_lineHeight = -1;
  int m_extent = 4;
  int m_selMode = 1;
  int m_selFirst = -1, m_selLast = -1;
  bool m_showSelAlways = false;
  HWND m_tooltip = nullptr;
  HCURSOR m_cursor = nullptr, m_linkCursor = nullptr;
  bool m_captured = false, m_hasFocus = false;
  int m_hotRow = -1, m_hotRun = -1;
  int m_curRow = -1, m_curRun = -1;
  int m_editRow = -1, m_editRun = -1;
  TextExtentFn m_textExtent;
};
