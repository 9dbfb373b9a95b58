// The tree view control object: the model, the layout of the visible rows, selection, expansion,
// label editing, input and painting (treeview_paint.cpp).
#pragma once

#include <string>
#include <vector>

#include "comctl_internal.h"
#include "treeview_model.h"
#include "win32/treeview.h"
#include "win32/scoped_gdi.h"

namespace win32::comctl {

class TreeView : public Control {
 public:
  explicit TreeView(HWND h) : Control(h) {}
  ~TreeView() override;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;
  void Paint(HDC dc, const RECT& cr) override;

 private:
  // Where the parts of one visible item sit, in client coordinates.
  struct Geometry {
    RECT row{};          // the whole line
    int x = 0;           // where the item's content starts
    int buttonX = 0;     // centre of the expand button (and of the item's line joint)
    int stateLeft = 0;   // state image (check box), when there is one
    int imageLeft = 0;   // normal image, when there is an image list
    RECT label{};        // text with its padding
  };
  struct Row {
    const TreeNode* node;
    int first;  // first row the item takes (items may be several rows high)
  };

  // ---- Items.
  HTREEITEM InsertItem(const TVINSERTSTRUCTW& is);
  BOOL DeleteItem(HTREEITEM h);
  void DeleteSubtree(TreeNode* n);
  BOOL GetItem(TVITEMEXW* it, bool ex);
  BOOL SetItem(const TVITEMEXW* it, bool ex);
  // Values that may be the parent's (callbacks), answered through TVN_GETDISPINFO.
  std::u16string TextOf(TreeNode* n);
  int ImageOf(TreeNode* n, bool selected);
  bool HasChildren(TreeNode* n);
  // One TVN_GETDISPINFO for the fields in mask; stores what the parent marks TVIF_DI_SETITEM.
  void AskDispInfo(TreeNode* n, UINT mask, TVITEMW* out, char16_t* buf, int cap);

  // ---- Notifications.
  static void FillItem(TVITEMW& it, const TreeNode* n);
  LRESULT NotifyTree(UINT code, UINT action, const TreeNode* oldNode, const TreeNode* newNode, POINT pt = {});

  // ---- Expansion and selection.
  // code TVE_*; `user` is true for mouse and keyboard, which always notify.
  bool Expand(TreeNode* n, UINT code, bool user);
  void ExpandAll(TreeNode* n);
  bool Select(TreeNode* n, UINT action, bool singleExpand = true);
  void SetDropHilite(TreeNode* n);
  // Expands the ancestors and scrolls the item into view; true when it only scrolled.
  bool EnsureVisible(TreeNode* n);
  void ToggleCheck(TreeNode* n);

  // ---- Layout.
  void Changed();  // the visible rows changed
  const std::vector<Row>& Rows();
  int ItemHeight() const;
  int TotalRows();
  int PageRows() const;  // whole rows the client area shows
  int RowOf(const TreeNode* n);
  Geometry Place(TreeNode* n, int firstRow);
  TreeNode* HitTest(POINT p, UINT* flags);
  // Range, page and position of the bars; with measure also the horizontal extent.
  void UpdateScrollBars(bool measure);
  void ScrollTo(int top, int left);
  void OnScroll(int bar, WORD code);
  SIZE ImageSize(HIMAGELIST list) const;
  HFONT BoldFont();

  // ---- Label editing.
  HWND BeginEdit(TreeNode* n);
  bool EndEdit(bool cancel);
  static WindowHook EditHook();
  static LRESULT CALLBACK EditHookProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

  // ---- Messages with more than a line of handling.
  LRESULT OnGetItemRect(WPARAM wp, LPARAM lp);
  LRESULT OnSetImageList(WPARAM wp, LPARAM lp);
  LRESULT OnGetNextItem(WPARAM wp, LPARAM lp);
  LRESULT OnSelectItem(WPARAM wp, LPARAM lp);
  LRESULT OnSortChildren(WPARAM wp, LPARAM lp);
  LRESULT OnSortChildrenCallback(LPARAM lp);
  LRESULT OnSetItemHeight(WPARAM wp);
  LRESULT OnSetColour(UINT msg, LPARAM lp);  // TVM_SETBKCOLOR, TVM_SETTEXTCOLOR, TVM_SETLINECOLOR
  LRESULT OnSetInsertMark(WPARAM wp, LPARAM lp);
  LRESULT OnTimer(WPARAM wp, LPARAM lp);
  void OnChar(WPARAM wp);
  void OnDestroy();

  // ---- Input.
  void OnKeyDown(WPARAM vk, LPARAM flags);
  void OnButtonDown(POINT p, bool right, bool doubleClick);
  void OnMouseMove(POINT p);
  void OnButtonUp(POINT p, bool right);
  void CheckImages();
  // Tips: the label under the mouse is the tooltip's one tool; its text is the whole label when
  // the label is cut off, or with TVS_INFOTIP what the parent gives (TVN_GETINFOTIP).
  void CreateTips();
  void TrackTip(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT TipText(NMHDR* h);

  // ---- Painting.
  HIMAGELIST DragImage(TreeNode* n);
  void PaintInsertMark(HDC dc);
  void PaintItem(HDC dc, TreeNode* n, int firstRow, const RECT& cr, bool customItems, HFONT normal);
  void PaintLines(HDC dc, const TreeNode* n, const Geometry& g);
  LRESULT CustomDraw(HDC dc, DWORD stage, const RECT& r, TreeNode* n, UINT itemState, COLORREF* text,
                     COLORREF* back);

  TreeModel model_;
  TreeNode* selected_ = nullptr;
  TreeNode* drop_ = nullptr;
  TreeNode* editing_ = nullptr;
  TreeNode* insertMark_ = nullptr;
  bool insertAfter_ = false;
  COLORREF insertColour_ = CLR_DEFAULT;
  HWND edit_ = nullptr;
  bool ending_ = false;
  HIMAGELIST images_ = nullptr;
  HIMAGELIST stateImages_ = nullptr;
  HIMAGELIST checkImages_ = nullptr;  // ours, made for TVS_CHECKBOXES
  HWND tooltips_ = nullptr;
  HWND ownTips_ = nullptr;  // the tooltip control made at creation
  TreeNode* tipItem_ = nullptr;
  std::u16string tipText_;
  win32::ScopedGdiObject boldFont_;
  HFONT boldFrom_ = nullptr;  // the font boldFont_ was made from
  int indent_ = 19;
  int itemHeight_ = -1;  // -1: from the font and images
  COLORREF back_ = CLR_NONE, text_ = CLR_NONE, lines_ = CLR_DEFAULT;
  DWORD exStyle_ = 0;
  int top_ = 0;   // first row shown
  int left_ = 0;  // horizontal scroll in pixels
  std::vector<Row> rows_;
  bool rowsValid_ = false;
  bool widthValid_ = false;  // the horizontal bar knows the widest label
  // Mouse tracking between a press and its release.
  TreeNode* pressed_ = nullptr;
  POINT pressPoint_{};
  bool pressRight_ = false;
  bool pressWasSelected_ = false;
  UINT pressFlags_ = 0;
  TreeNode* editPending_ = nullptr;  // a click on the selected label starts editing after a pause
};

}  // namespace win32::comctl
