// The toolbar's object: buttons, string pool, image lists and the layout they give; the
// messages in toolbar.cpp, the painting in toolbar_paint.cpp.
#pragma once

#include <string>
#include <vector>

#include "comctl_internal.h"
#include "win32/toolbar.h"

namespace win32::comctl {

// The drop-down arrows' room: a separate part beside a BTNS_DROPDOWN button (with
// TBSTYLE_EX_DRAWDDARROWS), or inside a BTNS_WHOLEDROPDOWN button at its right.
inline constexpr int kToolbarSplitArrow = 14;
inline constexpr int kToolbarWholeArrow = 10;
inline constexpr int kToolbarTextGap = 2;  // image to the text below it
inline constexpr int kToolbarListGap = 4;  // image to the text beside it (TBSTYLE_LIST)

struct ToolbarButton {
  int image = 0;  // image index, or a separator's width
  int command = 0;
  BYTE state = TBSTATE_ENABLED;
  BYTE style = BTNS_BUTTON;
  DWORD_PTR data = 0;
  INT_PTR stringValue = -1;  // as given: pool index, pointer or -1
  std::u16string text;       // the text shown
  int cx = 0;                // width from TBIF_SIZE; 0 when the layout decides
  RECT rect{};               // client coordinates; empty while hidden

  bool Separator() const { return (style & BTNS_SEP) != 0; }
  bool Visible() const { return !(state & TBSTATE_HIDDEN); }
  bool Enabled() const { return (state & TBSTATE_ENABLED) != 0; }
};

class Toolbar : public Control {
 public:
  explicit Toolbar(HWND h) : Control(h) {}
  ~Toolbar() override;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;
  void Paint(HDC dc, const RECT& cr) override;

 private:
  // Layout.
  bool ShowsText(const ToolbarButton& b) const;
  int TextHeight() const;
  SIZE ContentSize(const ToolbarButton& b) const;  // image and text, without the drop-down arrow
  SIZE UniformSize() const;                         // the size every plain button gets
  int ButtonWidth(const ToolbarButton& b, SIZE uniform) const;
  int ArrowWidth(const ToolbarButton& b) const;     // split arrow width, 0 when none
  int SeparatorWidth(const ToolbarButton& b) const;
  int TopMargin() const;
  void Layout();
  std::vector<int> Widths() const;  // per button as laid out in a row; 0 while hidden
  // Sets the wrap states so that no row is wider than `width` (where buttons allow).
  void WrapAt(int width, const std::vector<int>& widths);
  int Rows() const;
  SIZE Extent() const;  // the extent of the laid-out buttons
  void FitToParent();
  void Changed();  // layout, tooltips, size and repaint after a change of buttons
  void SyncTools();

  // Buttons.
  int IndexOf(int command) const;
  ToolbarButton* ByCommand(int command);
  bool Insert(int at, const TBBUTTON& tb);
  bool Delete(int index);
  LRESULT AddButtons(UINT count, const BYTE* array, int at);
  LRESULT SetStateBit(int command, BYTE bit, bool on);
  LRESULT AddBitmap(int count, const TBADDBITMAP* ab);
  struct AddedBitmap {
    HINSTANCE inst;
    UINT_PTR id;  // resource id, or the bitmap handle when inst is null
    int first, count;
  };
  bool AddImages(const AddedBitmap& a);  // into images_, padded or cut to a.count images
  void ResizeOwnImages();
  LRESULT AddStrings(HINSTANCE inst, LPARAM lp);
  LRESULT GetButtonInfo(WPARAM wp, TBBUTTONINFOW* info);
  LRESULT SetButtonInfo(WPARAM wp, const TBBUTTONINFOW* info);
  void FillButton(const ToolbarButton& b, TBBUTTON* out) const;
  LRESULT HitTest(POINT p) const;
  void CheckInGroup(int index);

  // Input and notifications.
  HWND NotifyWindow() const;
  LRESULT Send(NMHDR* h, UINT code) const;
  void SendCommand(int command) const;
  void MouseNotify(UINT code, POINT p) const;
  LRESULT DropDown(int index);
  void SetHot(int index, DWORD flags);
  void OnButtonDown(POINT p);
  void OnMouseMove(POINT p);
  void OnButtonUp(POINT p);
  bool InArrow(int index, POINT p) const;
  void RelayToTip(UINT msg, WPARAM wp, LPARAM lp);

  // Painting (toolbar_paint.cpp).
  void PaintButton(HDC dc, int index, LRESULT cdAnswer);
  void PaintImage(HDC dc, const ToolbarButton& b, int x, int y, bool hot);
  LRESULT CustomDraw(HDC dc, DWORD stage, const RECT& r, int index);

  std::vector<ToolbarButton> buttons_;
  std::vector<std::u16string> strings_;
  HIMAGELIST images_ = nullptr, hotImages_ = nullptr, disabledImages_ = nullptr;
  HIMAGELIST ownImages_ = nullptr;  // made by TB_ADDBITMAP, destroyed with the toolbar
  std::vector<AddedBitmap> bitmaps_;  // what TB_ADDBITMAP added, in order
  SIZE bitmapSize_{16, 15};
  SIZE buttonSize_{0, 0};  // TB_SETBUTTONSIZE; 0: from the content
  int maxTextRows_ = 1;
  int indent_ = 0;
  DWORD exStyle_ = 0;
  UINT structSize_ = sizeof(TBBUTTON);
  HWND notify_ = nullptr;  // TB_SETPARENT
  HWND tooltip_ = nullptr;
  bool ownTooltip_ = false;
  std::vector<int> toolIds_;  // commands registered with the tooltip
  int hot_ = -1;
  int pressed_ = -1;          // index tracked between button down and up
  bool pressedInside_ = false;
  bool fitting_ = false;  // inside FitToParent (its resize comes back as WM_SIZE)
};

}  // namespace win32::comctl
