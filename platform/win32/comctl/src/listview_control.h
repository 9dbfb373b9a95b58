// The list view window: the model (listview_model.h) plus its header child, image lists, layout,
// scrolling, input, label editing, info tips and painting. listview.cpp answers the messages,
// listview_layout.cpp places items, listview_input.cpp handles mouse and keys, listview_paint.cpp
// paints.
#pragma once

#include <string>

#include "comctl_internal.h"
#include "listview_model.h"

namespace win32::comctl {

// What is shown for one cell, after any callback to the parent.
struct LvShown {
  std::u16string text;
  int image = I_IMAGENONE;
  UINT state = 0;
  LPARAM param = 0;
  int indent = 0;
};

// The parts of an item in client coordinates.
struct LvParts {
  RECT bounds{}, state{}, icon{}, label{};
};

class ListView : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;
  void Paint(HDC dc, const RECT& cr) override;

  // The label editor's hook calls these.
  LRESULT EditMessage(HWND edit, UINT msg, WPARAM wp, LPARAM lp);

 private:
  DWORD View() const { return Style() & LVS_TYPEMASK; }
  bool Report() const { return View() == LVS_REPORT; }
  bool Single() const { return (Style() & LVS_SINGLESEL) != 0; }

  // --- items (listview.cpp)
  int InsertItem(const LVITEMW& it);
  bool DeleteItem(int i);
  void DeleteAll(bool destroying);
  bool GetItem(LVITEMW* it);
  bool SetItem(const LVITEMW& it);
  LvShown Shown(int i, int sub);
  // Sets the state bits in mask of item i (-1: every item), with notifications.
  void SetStates(int i, UINT state, UINT mask);
  // Moves selection, focus and anchor to target, telling the parent (a vetoed item keeps its
  // state in normal lists).
  void ApplySelection(const LvSelectionState& target);
  void Select(LvSelectOp op, int i);
  UINT SelFocusState(int i) const {
    return (m_.sel.selected.Contains(i) ? LVIS_SELECTED : 0u) | (m_.sel.focus == i ? LVIS_FOCUSED : 0u);
  }
  LRESULT NotifyListView(UINT code, int item, int sub, UINT newState, UINT oldState, UINT changed, POINT pt = {});
  int Find(int start, const LVFINDINFOW& f);
  bool Sort(PFNLVCOMPARE compare, LPARAM sortParam, bool byIndex);
  int SortedPosition(const std::u16string& text);
  void ItemActivate(int i, POINT pt);

  // --- columns and header (listview.cpp)
  int InsertColumn(int at, const LVCOLUMNW& c);
  bool SetColumn(int i, const LVCOLUMNW& c);
  bool GetColumn(int i, LVCOLUMNW* c) const;
  bool SetColumnWidth(int i, int cx);
  int AutoWidth(int col, bool useHeader);
  void SyncHeaderItem(int i, UINT mask);
  LRESULT HeaderNotify(NMHDR* n, WPARAM wp, LPARAM lp);
  void SetExStyle(DWORD mask, DWORD ex);
  void UseCheckBoxes(bool on);

  // --- layout and scrolling (listview_layout.cpp)
  int RowHeight() const;
  // The font's cell height, measured once per font and kept until Layout() (the font, styles,
  // image lists or size changed) or the extended styles change.
  int FontPx() const;
  SIZE SmallIcon() const;
  SIZE StateIcon() const;
  SIZE NormalIcon() const;
  SIZE IconCell() const;
  int ListColumnWidth() const;
  int TotalColumnWidth() const;
  // The left edge (client coordinates) and width of column col in report view.
  RECT CellRect(int row, int col) const;
  RECT ClientArea() const;  // the client area below the header
  int RowsPerColumn() const;
  int PerRow() const;
  LvParts Parts(int i);
  RECT SubItemRect(int i, int sub, int code);
  int ItemAt(POINT p) const;
  // Hit test as LVM_HITTEST / LVM_SUBITEMHITTEST describe.
  int HitTest(LVHITTESTINFO* h, bool sub);
  void VisibleRange(int* first, int* last) const;
  int CountPerPage() const;
  int TopIndex() const;
  // The item a navigation key leads to from `from` (-1 when none).
  int Neighbour(int from, int vk) const;
  void Layout();
  void UpdateScrollBars();
  void ScrollTo(int x, int y);
  void OnScroll(int bar, WORD code);
  bool EnsureVisible(int i, bool partial);
  int LabelWidth(const std::u16string& s) const;

  // --- input, editing, tips (listview_input.cpp)
  LRESULT OnButtonDown(UINT msg, WPARAM wp, POINT p);
  LRESULT OnButtonUp(UINT msg, POINT p);
  void OnMouseMove(WPARAM wp, POINT p);
  void OnKeyDown(WPARAM vk, LPARAM lp);
  void OnChar(WCHAR c);
  HWND EditLabel(int i);
  void EndEdit(bool commit);
  void ToggleCheck(int i);
  void UseInfoTips(bool on);
  LRESULT TipText(NMHDR* n);
  UINT KeyFlags() const;

  // --- painting (listview_paint.cpp)
  void PaintItem(HDC dc, int i, LRESULT prepaint, const RECT& cr);
  void PaintCell(HDC dc, int i, int col, const LvShown& s, COLORREF text, COLORREF back, HFONT font);
  void PaintGrid(HDC dc, const RECT& cr);
  void CacheHint(int first, int last);
  bool PaintOwnerDrawn(HDC dc, int i);
  void MeasureOwnerDrawn();

  LvModel m_;
  HWND header_ = nullptr;
  int headerHeight_ = 0;
  HIMAGELIST images_[3] = {};
  HIMAGELIST checks_ = nullptr;  // the check box images this control made
  DWORD ex_ = 0;
  UINT callbackMask_ = 0;
  COLORREF bk_ = CLR_DEFAULT, text_ = CLR_DEFAULT, textBk_ = CLR_DEFAULT;
  int scrollX_ = 0, scrollY_ = 0;  // content offset in pixels
  int listColumnWidth_ = 0;        // list view column width; 0: the default
  SIZE iconSpacing_{0, 0};         // icon view cell; 0: the default
  int hot_ = -1;
  int ownerRowHeight_ = 0;  // LVS_OWNERDRAWFIXED: the height the parent measured; 0: none
  bool inScrollUpdate_ = false;
  mutable HFONT measuredFont_ = nullptr;  // the font fontPx_ was measured for
  mutable int fontPx_ = -1;               // -1: to measure

  // Mouse.
  bool pressed_ = false;
  bool rightPressed_ = false;
  int pressItem_ = -1;
  POINT pressPt_{};
  bool deferOnly_ = false;  // a plain press on a selected item: select only it at release
  bool armEdit_ = false;    // a press on the focused, selected item: edit its label at release
  // Type-ahead.
  std::u16string search_;
  DWORD searchTick_ = 0;
  // Owner data: the range last hinted.
  int hintFrom_ = -1, hintTo_ = -1;
  // Label editing.
  HWND edit_ = nullptr;
  int editItem_ = -1;
  bool ending_ = false;
  // Info tips.
  HWND tips_ = nullptr;
  int tipItem_ = -1, tipSub_ = 0;
  std::u16string tipText_;
};

inline constexpr UINT_PTR kLvEditTimer = 0x4C56;  // delay before a second click edits the label
inline constexpr int kLvCellPadding = 6;          // text inset in a report cell
inline constexpr int kLvVkF2 = 0x71;
inline constexpr int kLvMaxVirtualItems = 10'000'000;

}  // namespace win32::comctl
