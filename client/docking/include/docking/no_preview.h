// The frame the main frame shows in the preview place when the selected entry has no preview:
// a tool frame whose only content is a one-line text in its caption bar over an empty view.
#pragma once

#include "docking/text_wnd.h"
#include "docking/tool_frame.h"

// The empty view of the no-preview frame; it keeps its frame's caption "Preview".
class CNoPreviewWnd : public CView {
  DECLARE_DYNCREATE(CNoPreviewWnd)

 public:
  CNoPreviewWnd();
  void OnInitialUpdate() override;
  static UINT s_nVeldraEvent;

 protected:
  void OnDraw(CDC*) override {}
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg LRESULT OnVeldra(WPARAM code, LPARAM value);
  DECLARE_MESSAGE_MAP()

 private:
  void SetPreviewCaption();
};

class CNoPreviewFrame : public CToolFrame {
  DECLARE_DYNCREATE(CNoPreviewFrame)

 public:
  static constexpr UINT kTextBarId = 6789;
  static constexpr UINT kNoPreviewWindow = 1080;  // "No preview window available"
  static constexpr UINT kNoPreviewOnServer = 1079;  // "Preview of documents not possible on server"
  // The options flag that leaves the frame without its own border lines (the options loader
  // sets it).
  static BOOL s_bPlainBorders;

  void SetText(const CString& text);
  const CString& GetText() const { return m_strText; }
  CTextWnd& GetTextBar() { return m_wndText; }
  CNoPreviewWnd* GetView() const { return m_pView; }

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  CTextWnd m_wndText;
  CString m_strText;
  CNoPreviewWnd* m_pView = nullptr;
};
