// A small top-level popup that shows an RTF document next to the mouse in the colours of a system
// tooltip, sizes itself to its text, carries extra child controls below the text, turns chosen
// phrases into links and closes itself when the mouse leaves it or moves away.
//
// Links: only the phrases MakeLink marked reach the owner. The rich edit's own URL detection stays
// on (URLs are shown as links) but a click on such text, which may come from another user's
// presence comment, is not passed on. User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "win32/richedit.h"

namespace telephony {

// Sent to the owner when the tooltip window is destroyed: wParam the tooltip's window handle.
inline constexpr UINT WM_TOOLTIP_DESTROYED = WM_USER + 911;
inline constexpr UINT kTooltipEditId = 17500;
inline constexpr UINT_PTR kTooltipTimerId = 1;

inline constexpr int kTooltipMargin = 7;
inline constexpr int kTooltipIconColumn = 32;
inline constexpr int kTooltipMaxTextWidth = 240;
inline constexpr int kTooltipControlSpacing = 3;
inline constexpr int kTooltipEdgeDistance = 8;
inline constexpr int kTooltipMoveTolerance = 3;  // close-on-move: more than this closes
inline constexpr int kTooltipHoverSlack = 25;    // timer check: the client rectangle grown by this
inline constexpr COLORREF kTooltipLinkColor = RGB(0, 0, 255);

// Moves a window rectangle inside the area: an edge at or beyond the area's edge moves to
// kTooltipEdgeDistance inside it (left, right, top, bottom in this order).
RECT KeepInside(RECT window, const RECT& area);

// The read-only rich edit inside a tooltip.
class CTipRichEditCtrl : public CRichEditCtrl {
 public:
  CTipRichEditCtrl();
  bool IsLinkAt(CPoint point) const;

 protected:
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  HCURSOR arrow_ = nullptr;
};

class CTooltipRtf : public CWnd {
 public:
  CTooltipRtf();
  ~CTooltipRtf() override;
  CTooltipRtf(const CTooltipRtf&) = delete;
  CTooltipRtf& operator=(const CTooltipRtf&) = delete;

  // The class atom of "TooltipRtfClass", registered on first use.
  static ATOM RegisterWindowClass();

  // Creates and shows the window without activating it; the text is an RTF document. The icon is
  // a resource id (0: none). False when the window could not be created.
  BOOL Show(const std::string& rtf, POINT position, CWnd* parent, int notifyId, bool closeOnMove,
            UINT elapseMs, UINT iconId, bool useWorkArea);
  // Makes the existing control a child of the tooltip, placed below the text at the next layout.
  void AddControl(CWnd* control);
  // Turns the first occurrence of the text (after the prefix, when one is given) into a link;
  // false and nothing changed when either is not found.
  bool MakeLink(const CString& prefix, const CString& text);
  // The text of the link the notification is about, when MakeLink made that range; empty
  // otherwise (links found by URL detection included).
  CString MadeLinkText(const ENLINK& link) const;

  CTipRichEditCtrl& Edit() { return edit_; }
  const std::string& Rtf() const { return rtf_; }

  // The over-link flag shared by every tooltip of the process.
  static bool& OverLink();

 protected:
  afx_msg void OnRequestResize(NMHDR* header, LRESULT* result);
  afx_msg void OnLink(NMHDR* header, LRESULT* result);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  // The owner of the notifications: the window's owner, else its parent.
  CWnd* NotifyTarget() const;

 private:
  void CloseIfMoved(POINT screen);
  static DWORD CALLBACK StreamCallback(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* done);

  std::string rtf_;
  CTipRichEditCtrl edit_;
  size_t streamPosition_ = 0;
  POINT showPosition_{0, 0};
  UINT_PTR timer_ = 0;
  bool closeOnMove_ = false;
  COLORREF background_ = 0;
  int notifyId_ = 0;
  bool useWorkArea_ = false;
  POINT openingCursor_{0, 0};
  std::vector<CWnd*> controls_;  // not owned
  struct MadeLink {
    CHARRANGE range;
    CString text;
  };
  std::vector<MadeLink> links_;
};

}  // namespace telephony
