// The user-interface test driver: one object per test. It finds windows, acts as a user through
// the input injection of the window core (mouse, keys, the menu bar), scripts what would be modal
// (dialogs, message boxes, popup menus) and owns the virtual clock.
//
// Anything modal that the test did not script fails the test with its caption and text and is
// cancelled so the test can end; a scripted item that never came fails when the driver goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/sysmsg.h"
#include "win32/winuser.h"

namespace win32 {
struct PopupMenuCall;
struct MessageBoxCall;
}  // namespace win32

namespace ui {

class Driver {
 public:
  // Installs a manual tick clock (starting at `clockStart` ms), the modal-dialog hook, the
  // message-box and popup-menu answerers, and clears the keyboard and mouse state.
  explicit Driver(unsigned long long clockStart = 1000);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // ---- Finding windows (null when absent). Text compares exactly.
  HWND TopLevelByCaption(std::u16string_view caption) const;
  HWND TopLevelByClass(std::u16string_view className) const;
  // Descendants of `parent`, depth first in z-order.
  HWND ChildById(HWND parent, int id) const;
  HWND ChildByClass(HWND parent, std::u16string_view className, int nth = 0) const;
  HWND ChildByText(HWND parent, std::u16string_view text) const;
  static std::u16string Text(HWND h);
  static std::u16string ClassName(HWND h);

  // ---- Mouse, in screen coordinates or on the centre of a window; each action pumps after.
  // As for a user, two clicks at one place within the double-click time (on the virtual clock)
  // make a double-click on a CS_DBLCLKS window; Advance the clock between them to avoid it.
  void Click(POINT screen);
  void Click(HWND h);
  void DoubleClick(POINT screen);
  void DoubleClick(HWND h);
  void RightClick(POINT screen);
  void RightClick(HWND h);
  // A point given in the window's client coordinates.
  static POINT ScreenPoint(HWND h, POINT client);

  // ---- Pointer without buttons: moves (each pumps after), a rest long enough for WM_MOUSEHOVER
  // (the clock moves on by the hover time), the wheel (WHEEL_DELTA a notch, to the focus).
  void MoveTo(POINT screen);
  void Hover(POINT screen, unsigned hoverMs = kDefaultHoverTime);
  void Hover(HWND h, unsigned hoverMs = kDefaultHoverTime);
  void Wheel(int delta, POINT screen);
  void Wheel(int delta, HWND h);
  // The application loses activation (the user went to another program) / gets it back on h.
  void Deactivate();
  void Activate(HWND h);
  // Beeps since the last call.
  std::vector<UINT> TakeBeeps();

  // ---- Drag and drop with the left button. Drag presses it at `from`, then takes each step in
  // turn (a move to a point in screen coordinates, a key going down or up, a wait on the clock
  // with the button held) and releases it where the pointer ended; keys the steps left down go up
  // afterwards. Without waits all of it is queued before the pump, so a drag loop that the press
  // starts takes the rest as it comes. With waits each step is given as the program asks for
  // input: after the pump, or when a modal loop the press started runs out of input; a wait moves
  // the clock on there, so timers of the hold fire before the next step.
  struct DragStep {
    enum class Kind { Move, KeyDown, KeyUp, Wait };
    Kind kind = Kind::Move;
    POINT pt{};
    int vk = 0;
    unsigned ms = 0;
  };
  static DragStep DragTo(POINT screen) { return {DragStep::Kind::Move, screen, 0, 0}; }
  static DragStep DragKeyDown(int vk) { return {DragStep::Kind::KeyDown, {}, vk, 0}; }
  static DragStep DragKeyUp(int vk) { return {DragStep::Kind::KeyUp, {}, vk, 0}; }
  static DragStep DragWait(unsigned ms) { return {DragStep::Kind::Wait, {}, 0, ms}; }
  // Moving and sizing a frame as a user does: by its caption, or by one of its sizing borders
  // (WMSZ_LEFT ... WMSZ_BOTTOMRIGHT), by (dx, dy), through an intermediate point.
  void DragCaption(HWND frame, int dx, int dy);
  void DragBorder(HWND frame, int wmszEdge, int dx, int dy);
  void Drag(POINT from, const std::vector<DragStep>& steps);
  // From the centre of one window past the drag distance, then to the centre of the other, where
  // `keys` (VK_CONTROL, VK_SHIFT, ...) go down before the button is released.
  void DragAndDrop(HWND from, HWND to, const std::vector<int>& keys = {});

  // ---- Keyboard: to the focus window, as the keys would give. Each action pumps after.
  // Types characters of the US layout (Shift for capitals and shifted signs, '\n' is Enter);
  // any other character comes as the key of another layout that gives it (VK_PACKET).
  void Type(std::u16string_view text);
  void Press(int vk);
  // "Ctrl+S", "Alt+F4", "Shift+Tab", "Ctrl+Shift+Z", "F10", "Enter", "Esc", "Del", "Up".
  void Keys(std::string_view chord);
  void KeyDown(int vk);
  void KeyUp(int vk);

  // ---- Menus.
  // Opens the bar item of frame's menu by a click and chooses the command at the rest of the
  // path ("File/Save As..."; '&' marks and accelerator texts are ignored, "…" equals "...").
  void ChooseMenu(HWND frame, std::u16string_view path);
  void ChooseMenu(HWND frame, UINT command);
  // The next popup menu tracked chooses `command` (0 dismisses it), or the item at `path`
  // inside the popup ("Send To/Mail"), or what `answer` returns.
  void ExpectPopupMenu(UINT command);
  void ExpectPopupMenu(std::u16string_view path);
  void ExpectPopupMenu(std::function<UINT(const win32::PopupMenuCall&)> answer);
  // Popups tracked so far (menu, owner, flags, point).
  const std::vector<win32::PopupMenuCall>& Popups() const;

  // ---- Modal dialogs, in order: the next one must have this template id (or caption); `act`
  // runs on it when its loop starts (acting through this driver or ending it).
  void ExpectDialog(unsigned short templateId, std::function<void(HWND dialog)> act);
  void ExpectDialog(std::u16string_view caption, std::function<void(HWND dialog)> act);

  // ---- Message boxes, in order: the next one is answered with `answer`; when `textHas` is not
  // empty the box's text must contain it.
  void ExpectMessageBox(int answer, std::u16string_view textHas = {});
  const std::vector<win32::MessageBoxCall>& MessageBoxes() const;

  // ---- Clock and loop.
  // Moves the clock on and handles what became due (timers) and everything queued.
  void Advance(unsigned long long ms);
  unsigned long long Now() const;
  // Handles everything queued on this thread, then the idle handlers; returns messages handled.
  // Key messages pass `preTranslate` first (an accelerator table, say); true takes the message.
  int Pump();
  void SetPreTranslate(std::function<bool(MSG& msg)> preTranslate);
  // Offers every queued message to TranslateAccelerator(frame, table) before dispatching.
  void UseAccelerators(HWND frame, HANDLE table);

  // ---- Pictures.
  bool SavePng(HWND h, const std::string& path) const;
  // The screen as composed from the top-level windows (layered ones blended), or a part of it.
  bool SaveScreenPng(const std::string& path, const RECT* part = nullptr) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ui
