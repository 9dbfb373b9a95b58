// Stand-ins of the message editors' views that the framework's controls serve: the HTML editor
// view (its process-wide print host; its editing surface, the third nested child window) and the
// rich-text view (the format bar's state message 1075).
#pragma once

#include <array>

#include "afxwin.h"
#include "client_standins/call_log.h"

class CHTMLEditView : public CView {
  DECLARE_DYNCREATE(CHTMLEditView)

 public:
  // The print helper thread of the HTML editor and the view that started the print; a tool frame
  // made in placement mode 6 takes that view as its parent.
  struct PrintHost {
    HANDLE thread = nullptr;
    CHTMLEditView* view = nullptr;
  };
  static PrintHost& ThePrintHost();

  // The third nested child window (null until it exists).
  HWND EditingSurface() const;
  void OnDraw(CDC*) override {}
};

class CRtfView : public CView {
  DECLARE_DYNCREATE(CRtfView)

 public:
  // The format bar's message: wParam the bar's id, lParam validity bits (low word) and values
  // (high word) of bold 0x01, italic 0x02, underline 0x04, left 0x08, right 0x10, centre 0x20 and
  // bullets 0x40.
  static constexpr UINT kFormatBarState = WM_USER + 51;
  enum class ButtonState { Off, On, Indeterminate };
  // The button states of one message, in the order of the bits above.
  static std::array<ButtonState, 7> DecodeFormatBarState(LPARAM bits);

  static standins::CallLog& Log();
  std::array<ButtonState, 7> m_buttonStates{};
  void OnDraw(CDC*) override {}

 protected:
  afx_msg LRESULT OnFormatBarState(WPARAM barId, LPARAM bits);
  DECLARE_MESSAGE_MAP()
};
