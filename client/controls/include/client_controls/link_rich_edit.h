// A rich edit whose text is protected and carries coloured, clickable links: the caller adds the
// link texts in order, sets the text and applies the links; each is found after the previous one.
// With the old rich-edit control the click on a link is reported as EN_LINK by the control itself.
#pragma once

#include <vector>

#include "afxcmn.h"

struct HOVER {
  long nStart = 0;  // character range, set when the links are applied
  long nEnd = 0;
  CString strText;
  BYTE bBlue = 0;  // blue when set, else red
};

class CHoverRichEditCtrl : public CRichEditCtrl {
  DECLARE_DYNAMIC(CHoverRichEditCtrl)

 public:
  static constexpr UINT kLinkNotifyId = 8161;
  static constexpr long kSearchLimit = 10000;
  static constexpr COLORREF kBlue = 0xFF0000, kRed = 0x0000FF;

  // Loads the rich edit control's class first.
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  void AddLink(int nIndex, LPCTSTR text, BYTE colourFlag);
  void ClearLinks() { m_links.clear(); }
  void SetText(LPCTSTR text);
  // Links, underlines and protects each link text found, protects the text between them and
  // after the last; a link text not found ends the pass there.
  void ApplyLinks();
  // The index of the first link whose range holds start..end (which then become the link's
  // range); -1 when none.
  int FindLink(long& nStart, long& nEnd) const;
  const std::vector<HOVER>& Links() const { return m_links; }

 protected:
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void FormatRange(long nStart, long nEnd, DWORD dwMask, DWORD dwEffects, COLORREF colour);
  std::vector<HOVER> m_links;
};
