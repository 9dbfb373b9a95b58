// A plain window that shows the panel's agent state and the figures of the General page in their
// controls (labels and texts by the panel's control identifiers). `Sync` copies the panel's state
// into the controls; the owner calls it after the panel's view reports a change.
#pragma once

#include "agentpanel/agent_panel.h"
#include "win32/winuser.h"

namespace agentpanel {

inline constexpr int kIdStateText = 1300;  // the agent's state name

class QueueAgentWindow {
 public:
  explicit QueueAgentWindow(const CQueueAgentDlg& panel) : panel_(panel) {}
  ~QueueAgentWindow();
  QueueAgentWindow(const QueueAgentWindow&) = delete;
  QueueAgentWindow& operator=(const QueueAgentWindow&) = delete;

  // A visible top-level window at (x, y); false when it cannot be made.
  bool Create(int x, int y);
  void Sync();
  HWND Handle() const { return window_; }

 private:
  const CQueueAgentDlg& panel_;
  HWND window_ = nullptr;
};

}  // namespace agentpanel
