// A plain window that shows the panel's agent state and the figures of the General page in their
// controls (labels and texts by the panel's control identifiers), with the state buttons Ready,
// Not Ready (a button that drops the Not Ready menu, the current state checked) and Wrap-up.
// `Sync` copies the panel's state into the controls and enables the buttons by the panel's
// rules; the owner calls it after the panel's view reports a change. The window runs the
// panel's timers 101 (every second) and 100 (the synchronisation animation, every 200 ms).
#pragma once

#include <memory>
#include <string>

#include "agentpanel/agent_panel.h"
#include "agentpanel/owner_drawn_windows.h"
#include "win32/imagelist.h"
#include "win32/ownerdraw.h"
#include "win32/scoped_gdi.h"
#include "win32/tooltip.h"
#include "win32/winuser.h"

namespace agentpanel {

inline constexpr int kIdStateText = 1300;

class PanelWindowLayout;
class QueueAgentLayout;  // the agent's state name (label 1301)

// Puts a window the panel opens above the panel when the panel is top-most (AlwaysOnTop).
void KeepAboveOwner(HWND h, HWND owner);

// The question before the panel closes (dialog template 190 of the panel's resource script):
// Yes, No and the check box "Never show this dialog again.".
class CConfirmCloseDlg {
 public:
  explicit CConfirmCloseDlg(HWND owner) : owner_(owner) {}
  // IDYES or IDNO (closing the dialog or Escape is No); -1 when the template cannot be loaded.
  INT_PTR DoModal();
  bool m_bNeverShow = false;

 private:
  static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
  HWND owner_;
};

// The panel's window: dialog 2001 of the panel's resource script in the thread's language. The
// state buttons (Not Ready drops its menu), Messages and Campaigns (ticked while on) and the class
// button are owner-drawn buttons with images; the tab switches the General, Active Call and
// Campaign Items pages; the indicators and the call's direction are owner-drawn pictures with the
// panel's tooltips; the status bar shows the notice and the synchronisation animation. `Sync`
// copies the panel's state into the controls and enables them by the panel's rules; the owner
// calls it after the panel's view reports a change. The window runs the panel's timers 101
// (every second) and 100 (the animation, every 200 ms). The window is resizable: the layout
// (`QueueAgentLayout`) moves the controls, and its placement is kept in the program's profile
// under "Layout". Escape (or IDCANCEL) asks the panel
// (`CQueueAgentDlg::OnCancel`) and, when it may close, destroys the window; the window's place
// and the list's column widths then go to the panel's settings.
class QueueAgentWindow {
 public:
  explicit QueueAgentWindow(CQueueAgentDlg& panel);
  ~QueueAgentWindow();
  QueueAgentWindow(const QueueAgentWindow&) = delete;
  QueueAgentWindow& operator=(const QueueAgentWindow&) = delete;

  // A visible top-level window at (x, y), or at the stored place pushed into the work area;
  // false when it cannot be made.
  bool Create(int x, int y);
  void Sync();
  HWND Handle() const { return window_; }
  HWND Tooltip() const { return tooltip_; }

 private:
  static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
  void OnCommand(int id);
  void OnCancel();
  void Close();
  // The about box of the system menu's About entry, with the picture of the installation's edition.
  void ShowAbout();
  void OnDrawItem(const DRAWITEMSTRUCT& d);
  void OnTooltip(NMTTDISPINFOW& info);
  bool ButtonActive(int id) const;
  void ShowPage();
  void Repaint();  // indicators and the animation's pane
  void PlaceStatusBar();  // along the bottom, the animation's pane at its right

  CQueueAgentDlg& panel_;
  HWND window_ = nullptr;
  HWND tooltip_ = nullptr;
  CLBTabCtrl tab_;
  std::unique_ptr<QueueAgentLayout> layout_;
  HICON icons_[2] = {};  // big and small
  HIMAGELIST page_images_ = nullptr;  // the tab's; the campaign list owns its own
  HIMAGELIST indicator_images_ = nullptr;
  HIMAGELIST kit_images_ = nullptr;  // the button kit's lights and check marks
  HIMAGELIST direction_images_ = nullptr;
  win32::ScopedGdiObject font_;  // the menu font of every control
  std::u16string on_text_, off_text_, tip_;
};

// The settings sheet (caption text 103, no Apply button): the General page (dialog 132) and,
// when the client library is started, the Agent Properties page (dialog 165), filled from
// `CQueueAgentDlg::ReadConfiguration`. A user without the rights has the ACD values greyed (the
// phone number too unless roaming); the transparency box follows the wrap-up window's box, the
// browser box the URL box, the profile list the second profile choice. OK applies through
// `CQueueAgentDlg::ApplyConfiguration`; a refusal keeps the sheet open with the phone number
// focused. Modal over `owner`; true when OK applied the values.
bool RunAgentSettingsSheet(CQueueAgentDlg& panel, HWND owner);

// The panel's windows as its view, each a dialog of the panel's resource script in the thread's
// language: message boxes, the top-most message window (dialog 191 with the exclamation or
// information icon; a second message replaces the first; each beeps with the warning sound), the
// top-most automatic wrap-up window (dialog 181) with its countdown on timer 4711 and its
// Finished button (layered at alpha 192 with TransparentAutoWrapUp; it takes the focus, opening
// or restarting, only when the panel had it), and the figures window kept in step with the panel.
class AgentPanelWindows : public AgentPanelView {
 public:
  AgentPanelWindows();
  ~AgentPanelWindows() override;
  AgentPanelWindows(const AgentPanelWindows&) = delete;
  AgentPanelWindows& operator=(const AgentPanelWindows&) = delete;

  // The panel this view serves (set once the panel exists) and its figures window.
  void Bind(CQueueAgentDlg& panel, QueueAgentWindow* figures) {
    panel_ = &panel;
    figures_ = figures;
  }

  bool MessageBox(int id, const std::string& text, AgentMessageIcon icon) override;
  void ShowMessageWindow(int id, const std::string& text, bool exclamation) override;
  void WrapUpOpened(const CPostProcessingDlg& d) override;
  void WrapUpClosed() override;
  void Refresh() override;
  // The page shows in the figures window; a minimised window is restored with the tab focused.
  void SelectPage(int page) override { Refresh(); }
  bool Minimised() override;
  void RestoreAndFocus() override;
  // The reschedule window (dialog 197): the date-time edit 1119 set to the current local time,
  // the up-down 1120 whose steps become Up and Down keys in the edit, OK and Cancel.
  void OpenReschedule() override;
  // The customise window (dialog 198, captioned by text 114 or 115): list 1256 of the texts
  // (edited in place, at most 64 characters, at most 32 entries: a further entry is not edited),
  // Add 1253, Edit 1254, Delete 1255, OK and Cancel; closing leaves a fading copy.
  void OpenCustomize(bool finished) override;
  // `RunAgentSettingsSheet` over the figures window.
  void OpenConfiguration() override;
  // `CConfirmCloseDlg` over the figures window.
  ConfirmCloseAnswer ConfirmClose() override;
  HWND CustomizeWindow() const { return customize_; }

  HWND MessageWindow() const { return message_; }
  HWND WrapUpWindow() const { return wrap_up_; }
  HWND RescheduleWindow() const { return reschedule_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND h, UINT m, WPARAM w, LPARAM l);
  void ShowCountdown();

  CQueueAgentDlg* panel_ = nullptr;
  QueueAgentWindow* figures_ = nullptr;
  void CloseReschedule(bool ok);
  void CloseCustomize(bool ok);
  LRESULT OnCustomizeNotify(const NMHDR& n);
  void EditCustomizeRow(int row);

  HWND message_ = nullptr;
  HWND wrap_up_ = nullptr;
  HWND reschedule_ = nullptr;
  HWND customize_ = nullptr;
  bool customize_finished_ = true;
  std::unique_ptr<CDateTimeEdit> reschedule_date_;
  HICON message_icons_[2] = {};  // exclamation, information
  // The placements of the wrap-up, message and customise windows; the customise window's layout.
  std::unique_ptr<PanelWindowLayout> wrap_up_layout_, message_layout_, customize_layout_;
};

}  // namespace agentpanel
