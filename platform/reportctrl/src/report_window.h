// The report list window object: one per "MFCReportCtrl" window, kept in its first extra slot.
// report_window.cpp handles messages and input, report_paint.cpp layout, scrolling and painting,
// report_edit.cpp the in-place editors.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "report_model.h"
#include "reportctrl/reportctrl.h"
#include "win32/gdi_objects.h"
#include "win32/imagelist.h"
#include "win32/winuser.h"
#include "win32/scoped_gdi.h"

namespace reportctrl {

class ReportWindow;

// Child windows the report hooks (the editor's key window, a column chooser list): the hook
// procedure replaces the child's, and the report and the replaced procedure are kept with the
// child until it is unhooked (at the latest when it goes).
void HookReportChild(HWND child, WNDPROC hook, HWND report);
WNDPROC ReportChildPrevProc(HWND child);
ReportWindow* ReportOfChild(HWND child);
void UnhookReportChild(HWND child);

class ReportWindow final : public SelectionSink {
 public:
  explicit ReportWindow(HWND h);
  ~ReportWindow();
  ReportWindow(const ReportWindow&) = delete;
  ReportWindow& operator=(const ReportWindow&) = delete;

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  // The editor's key hook: Enter, Esc and Tab end the edit.
  bool EditorKey(int vk);
  void EditorLostFocus(HWND to);

  // The column chooser list's hook: a press on an item, a move, a release (a drop when dragged),
  // a double-click; and the list going.
  void ChooserPress(HWND list, POINT p);
  void ChooserMove(HWND list, POINT p, bool button);
  void ChooserRelease(HWND list, POINT p);
  void ChooserDoubleClick(HWND list, POINT p);
  void ChooserGone(HWND list);

  // SelectionSink: the selection notifications.
  bool Changing(int row, UINT oldState, UINT newState) override;
  void Changed(int row, UINT oldState, UINT newState) override;

 private:
  DWORD Style() const;
  HFONT Font() const;
  HFONT BoldFont();
  // ---- Columns and header.
  void Create();
  void LayoutHeader();
  void RefreshColumnOrder();
  int ActivateColumn(int id, int position);
  bool DeactivateColumn(int id);
  int HeaderIndexOf(int id) const;
  int SetColumnWidth(int id, int width);
  void FitColumns();
  int AutoSizeColumn(int id);
  void UpdateSortIndicator();
  // Header tooltips (property 6): one tool per header item showing the column's caption.
  void SyncHeaderTips();
  LRESULT OnHeaderNotify(NMHDR* n);
  int TotalWidth() const;
  void SetChooser(HWND list);
  void FillChooser();
  int ChooserItemAt(HWND list, POINT p) const;  // column id under p or -1
  // ---- Rows.
  // The record of row with the cell of column asked for (owner data: through the cache).
  const RowRecord* Record(int row, int column);
  const RowRecord* RecordAllColumns(int row);
  bool GetItem(RVITEM* item);
  void InvalidateRow(int row);
  void SetCount(int count);
  // ---- Geometry (report_paint.cpp).
  int LineHeight() const;
  int RowHeight(int row);
  RECT ListRect() const;  // client area below the header
  int HeaderHeight() const;
  bool RowRect(int row, RECT* r);
  bool CellRect(int row, int column, RECT* r);
  int VisibleRows();  // rows fully visible from the top row
  int MaxTop();
  int FirstColumnId() const;
  int IconsPerLine() const;
  int IconCellHeight() const;
  RVHITTESTINFO HitTest(POINT p);
  void UpdateScrollBars();
  void SetScrollBars();  // one pass of UpdateScrollBars
  void ScrollTo(int top, int x);
  void EnsureVisible(int row);
  void OnScroll(int bar, int code);
  void Paint(HDC dc, const RECT& update);
  class PaintTools;  // the brushes and pen of one paint pass
  void PaintRow(HDC dc, int row, const RECT& rowRect, PaintTools& tools);
  void PaintIcons(HDC dc, const RECT& list);
  // ---- Messages, by family: each answers the messages of its family, nothing for the others.
  std::optional<LRESULT> WindowMessage(UINT msg, WPARAM wp, LPARAM lp);
  std::optional<LRESULT> RowMessage(UINT msg, WPARAM wp, LPARAM lp);
  std::optional<LRESULT> ColumnMessage(UINT msg, WPARAM wp, LPARAM lp);
  std::optional<LRESULT> LookMessage(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OnSize();
  LRESULT OnStyleChanged();
  LRESULT OnSetFont(WPARAM font, LPARAM redraw);
  LRESULT OnPaint();
  LRESULT OnDoubleClick(UINT keys, POINT p);
  LRESULT OnRightButtonDown(UINT keys, POINT p);
  LRESULT OnContextMenu(POINT at);
  LRESULT OnKeyDownMessage(WPARAM vk, LPARAM flags);
  LRESULT OnDestroy();
  LRESULT OnInsertItem(const RVITEM* item);
  LRESULT OnInsertRow(int at, UINT state);
  LRESULT OnSetItem(const RVITEM* item);
  LRESULT OnDeleteItem(int row);
  LRESULT OnDeleteAllItems();
  LRESULT OnSetItemState(int row, const RVITEM* item);
  LRESULT OnSelectItem(int row, LPARAM flags);
  LRESULT OnSetFocusColumn(int id);
  LRESULT OnDefineColumn(const RVCOLUMN* column);
  LRESULT OnGetColumn(int id, RVCOLUMN* column);
  LRESULT OnExcludeColumn(int id, bool exclude);
  LRESULT OnSetProperty(WPARAM property, LPARAM value);
  LRESULT OnSetViewMode(WPARAM mode, LPARAM cellWidth);
  // ---- Input.
  void Notify(UINT code, NMHDR* n) const;
  void NotifyDeleted(int row) const;   // RVN_ITEMDELETED about a stored row
  void NotifyLayout(int column) const;  // RVN_LAYOUTCHANGED about a column, or -1
  NMREPORTVIEW HitNotice(POINT p, UINT keys);
  void SetAction(POINT p, UINT keys);
  NMREPORTVIEW ActionNotice();
  LRESULT SendHit(UINT code, POINT p, UINT keys);
  void OnButtonDown(UINT keys, POINT p);
  void OnButtonUp(UINT keys, POINT p);
  void OnMouseMove(UINT keys, POINT p);
  void OnKeyDown(int vk);
  void OnChar(char16_t ch);
  void OnWheel(int delta);
  void MoveCurrent(int row, bool shift, bool ctrl);
  void SetCurrent(int row, bool repaint);
  // ---- Editing (report_edit.cpp).
  bool BeginEdit(int row, int column);
  // Ends an open edit: the owner hears the key (0: the focus left or the report ended it) and text.
  bool EndEdit(UINT key);

  HWND hwnd_;
  HWND header_ = nullptr;
  HWND headerTips_ = nullptr;  // tooltip control while property 6 is on
  std::vector<int> tipIds_;   // the columns that have a tool
  ReportModel model_;
  HFONT font_ = nullptr;
  win32::ScopedGdiObject bold_;  // made from font_
  HIMAGELIST images_ = nullptr;
  std::array<COLORREF, kReportPaletteSize> palette_{};
  COLORREF bkColor_;
  COLORREF altColor_;
  std::u16string emptyText_;
  int margin_ = 2;
  std::array<LPARAM, 10> props_{};
  int top_ = 0;      // first row shown (icon mode: first line of cells)
  int scrollX_ = 0;  // pixels scrolled to the right
  bool orderDirty_ = false;
  WPARAM viewMode_ = RVV_REPORT;
  int cellWidth_ = 145;
  bool inSetWidth_ = false;
  bool updatingBars_ = false;
  bool silent_ = false;  // selection changes without notifications
  mutable int textHeight_ = 0;
  // The user action that changes the selection: its point and keys, and its hit information
  // (computed once for all rows it changes).
  POINT actionPoint_{};
  UINT actionKeys_ = 0;
  bool actionValid_ = false;
  NMREPORTVIEW actionNotice_{};
  // Type-ahead in the sort column.
  bool typeAhead_ = false;
  std::u16string prefix_;
  DWORD lastChar_ = 0;
  // Mouse tracking.
  bool pressed_ = false;
  bool dragging_ = false;
  POINT dragStart_{};
  bool reduceOnRelease_ = false;
  // In-place editor.
  HWND editor_ = nullptr;
  HWND editorKeys_ = nullptr;  // the window whose keys are hooked (the combo's edit child)
  int editRow_ = -1;
  int editColumn_ = -1;
  bool ending_ = false;
  // Column chooser list.
  HWND chooser_ = nullptr;
  int chooserColumn_ = -1;  // pressed item's column
  POINT chooserStart_{};
  bool chooserDragging_ = false;

};

}  // namespace reportctrl
