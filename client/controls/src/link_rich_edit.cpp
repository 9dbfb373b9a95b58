/*
 * Finds the link texts in the control's text, formats them and reports clicks on them. AddLink
 * fills the slots, SetText replaces the text, and ApplyLinks then searches, so it must run after
 * both; it records the ranges that FindLink looks up. With the old control, OnLButtonDown builds
 * the EN_LINK notice itself.
 */
#include "client_controls/link_rich_edit.h"

#include "client_controls/inplace_editors.h"
#include "client_framework/services.h"

IMPLEMENT_DYNAMIC(CHoverRichEditCtrl, CRichEditCtrl)

BEGIN_MESSAGE_MAP(CHoverRichEditCtrl, CRichEditCtrl)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

namespace {
bool OldRichEdit() {
  client::AppServices* app = client::App();
  return app != nullptr && app->OldRichEdit();
}
template <typename Format>
void SetRangeFormat(CRichEditCtrl& edit, DWORD dwMask, DWORD dwEffects, COLORREF colour) {
  Format cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = dwMask;
  cf.dwEffects = dwEffects;
  cf.crTextColor = colour;
  edit.SetSelectionCharFormat(cf);
}

}  // namespace

BOOL CHoverRichEditCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  AfxInitRichEdit2();
  return CRichEditCtrl::Create(dwStyle, rect, pParentWnd, nID);
}

void CHoverRichEditCtrl::AddLink(int nIndex, LPCTSTR text, BYTE colourFlag) {
  if (nIndex < 0) return;
  // Skipped indexes become links with empty text, and ApplyLinks stops at the first of those.
  if (static_cast<size_t>(nIndex) >= m_links.size()) m_links.resize(static_cast<size_t>(nIndex) + 1);
  HOVER& link = m_links[static_cast<size_t>(nIndex)];
  link.strText = text;
  link.bBlue = colourFlag;
  // An empty range keeps FindLink from matching the link until ApplyLinks sets it.
  link.nStart = link.nEnd = 0;
}

void CHoverRichEditCtrl::SetText(LPCTSTR text) {
  SetSel(0, -1);
  ReplaceSel(text);
}

void CHoverRichEditCtrl::FormatRange(long nStart, long nEnd, DWORD dwMask, DWORD dwEffects, COLORREF colour) {
  // Nothing to format, for example the gap before a link that starts at position 0.
  if (nEnd <= nStart) return;
  SetSel(nStart, nEnd);
  // The old control knows the short record only.
  if (OldRichEdit())
    SetRangeFormat<CHARFORMATW>(*this, dwMask, dwEffects, colour);
  else
    SetRangeFormat<CHARFORMAT2W>(*this, dwMask, dwEffects, colour);
}

void CHoverRichEditCtrl::ApplyLinks() {
  long from = 0;     // where the search goes on: one past the previous link's end
  long plainFrom = 0;  // the previous link's end
  for (HOVER& link : m_links) {
    FINDTEXTEXW find{};
    find.chrg.cpMin = from;
    find.chrg.cpMax = kSearchLimit;
    find.lpstrText = link.strText;
    const long found = link.strText.IsEmpty() ? -1 : FindText(FR_DOWN | FR_MATCHCASE, &find);
    // Links already found keep their format; the text after them stays unprotected and later links
    // keep their old ranges.
    if (found < 0) return;
    link.nStart = found;
    link.nEnd = found + link.strText.GetLength();
    // Protects the gap before the link. In "Open the file or this file", the first "file" is 9 to
    // 13, so 0 to 9 is protected; the next search starts at 14 and finds 22, so the gap is 13 to
    // 22.
    FormatRange(plainFrom, link.nStart, CFM_PROTECTED, CFE_PROTECTED, 0);
    FormatRange(link.nStart, link.nEnd, CFM_LINK | CFM_UNDERLINE | CFM_PROTECTED | CFM_COLOR,
                CFE_LINK | CFE_UNDERLINE | CFE_PROTECTED, link.bBlue != 0 ? kBlue : kRed);
    plainFrom = link.nEnd;
    from = link.nEnd + 1;
  }
  FormatRange(plainFrom, GetWindowTextLength(), CFM_PROTECTED, CFE_PROTECTED, 0);
  SetSel(0, 0);
}

int CHoverRichEditCtrl::FindLink(long& nStart, long& nEnd) const {
  for (size_t i = 0; i < m_links.size(); ++i) {
    const HOVER& link = m_links[i];
    // A range of 10 to 11 inside a link at 9 to 13 matches and is widened to 9 to 13.
    if (link.nEnd > link.nStart && link.nStart <= nStart && nEnd <= link.nEnd) {
      nStart = link.nStart;
      nEnd = link.nEnd;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void CHoverRichEditCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
  // The base class runs first because it moves the selection to the click, and the format and
  // range below are read from that selection.
  CRichEditCtrl::OnLButtonDown(nFlags, point);
  if (!OldRichEdit()) return;
  CHARFORMATW cf{};
  cf.cbSize = sizeof cf;
  GetSelectionCharFormat(cf);
  // ApplyLinks underlines links but not the text between them, so the underline marks a link here.
  if ((cf.dwEffects & CFE_UNDERLINE) == 0) return;
  ENLINK link{};
  link.nmhdr.hwndFrom = m_hWnd;
  link.nmhdr.idFrom = kLinkNotifyId;
  link.nmhdr.code = EN_LINK;
  link.msg = WM_LBUTTONDOWN;
  link.wParam = nFlags;
  link.lParam = MAKELPARAM(point.x, point.y);
  GetSel(link.chrg);
  // Sent, not posted, because the notice lives on this stack frame.
  if (CWnd* owner = InplaceEditorTarget(this)) owner->SendMessage(WM_NOTIFY, kLinkNotifyId, reinterpret_cast<LPARAM>(&link));
}
