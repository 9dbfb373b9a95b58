#include "agentpanel/agent_panel_window.h"

#include <string>
#include <utility>

#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/syscolor.h"
#include "win32/window.h"

namespace agentpanel {

namespace {

constexpr char kPanelWindowClass[] = "VeldraQueueAgentPanel";

struct PanelRow {
  int label_id;
  const char* label;
  int text_id;
  bool edit;
};

// The General page: label and text per row, and the agent's state on top.
constexpr PanelRow kPanelRows[] = {
    {1301, "State:", kIdStateText, false},
    {1073, "Groups:", 1010, true},
    {1074, "Unassigned calls:", 1048, false},
    {1076, "Unassigned messages:", 1067, false},
    {1075, "Average waiting time:", 1049, false},
};

LRESULT CALLBACK PanelWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}

bool PanelRegisterClass() {
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PanelWindowProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kPanelWindowClass;
    return RegisterClassExA(&wc) != 0;
  }();
  return registered;
}

}  // namespace

QueueAgentWindow::~QueueAgentWindow() {
  if (window_) DestroyWindow(window_);
}

bool QueueAgentWindow::Create(int x, int y) {
  if (window_ || !PanelRegisterClass()) return false;
  window_ = CreateWindowExA(0, kPanelWindowClass, panel_.Title().c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, x, y, 400, 200, nullptr,
                            nullptr, nullptr, nullptr);
  if (!window_) return false;
  int top = 10;
  for (const PanelRow& row : kPanelRows) {
    CreateWindowExA(0, "STATIC", row.label, WS_CHILD | WS_VISIBLE, 10, top, 180, 20, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.label_id)), nullptr,
                    nullptr);
    CreateWindowExA(row.edit ? WS_EX_CLIENTEDGE : 0, row.edit ? "EDIT" : "STATIC", "",
                    WS_CHILD | WS_VISIBLE | (row.edit ? ES_READONLY | ES_AUTOHSCROLL : 0), 200,
                    top, 180, 20, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.text_id)), nullptr,
                    nullptr);
    top += 28;
  }
  Sync();
  return true;
}

void QueueAgentWindow::Sync() {
  if (!window_) return;
  const AgentPanelTexts& t = panel_.Texts();
  std::string state = AgentStateName(panel_.State());
  const std::pair<int, std::string> texts[] = {
      {kIdStateText, state}, {1010, t.groups}, {1048, t.unassigned_calls},
      {1067, t.unassigned_messages}, {1049, t.average_wait}};
  for (const auto& [id, text] : texts) SetWindowTextA(GetDlgItem(window_, id), text.c_str());
  SetWindowTextA(window_, panel_.Title().c_str());
}

}  // namespace agentpanel
