// The ACD agent window in the dock: a tool frame whose view hosts the agent control and routes
// the agent commands of the main menu to it.
#pragma once

#include <functional>

#include "docking/tool_frame.h"

// The agent control, reached through its dispatch interface: one call per dispatch id (1-8).
class CVantorelQueueAgent : public CWnd {
  DECLARE_DYNCREATE(CVantorelQueueAgent)

 public:
  static const GUID kClassId;  // {14D29175-0833-4586-A187-7431CE2434A0}

  using CWnd::Create;
  BOOL Create(CWnd* parent, UINT id);
  BOOL Create(LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void TpxLogin(LPCWSTR profile);
  void TpxLogoff();
  void OnLogoff() { TpxLogoff(); }  // the same dispatch id 2, under the client's name
  void DoLogoff();
  void DoLogin();
  void DoConfigure();
  BOOL CanLogoff();
  BOOL CanLogin();
  BOOL CanConfigure();

 private:
  BOOL AskBool(LONG dispid);
  void Call(LONG dispid);
};

// The main client's name for the same wrapper.
using CQueueAgent = CVantorelQueueAgent;

class CQueueAgentView : public CView {
  DECLARE_DYNCREATE(CQueueAgentView)

 public:
  static constexpr UINT kCmdLogin = 33311, kCmdLogoff = 33309, kCmdConfigure = 33310;
  static constexpr UINT kAgentMenu = 7335, kAgentMenuTitle = 9178;  // "&Agent"
  // Asked when the view becomes active: puts the view's menu (first popup of kAgentMenu) into
  // the main frame's menu bar under the title (the main frame sets it).
  static std::function<void(CView* view, UINT menuId, UINT titleId)> s_insertViewMenu;

  CVantorelQueueAgent& GetControl() { return m_wndAgent; }
  BOOL HasControl() const { return m_wndAgent.m_hWnd != nullptr; }

 protected:
  void OnDraw(CDC*) override {}
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnDestroy();
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnLogin();
  afx_msg void OnLogoff();
  afx_msg void OnConfigure();
  afx_msg void OnUpdateLogin(CCmdUI* ui);
  afx_msg void OnUpdateLogoff(CCmdUI* ui);
  afx_msg void OnUpdateConfigure(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CVantorelQueueAgent m_wndAgent;
};

class CQueueAgentFrame : public CToolFrame {
  DECLARE_DYNCREATE(CQueueAgentFrame)

 public:
  static constexpr int kLayoutFrameType = 19;
  static constexpr UINT kTitleId = 9175;  // "ACD Agent"
  // The control of the active view when it exists; null otherwise.
  CVantorelQueueAgent* GetAgentControl();

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  DECLARE_MESSAGE_MAP()
};
