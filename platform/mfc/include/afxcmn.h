// Wrappers of the common controls: each member sends the control's documented message.
#pragma once

#include <type_traits>

#include "afxwin.h"
#include "win32/animate.h"
#include "win32/comboboxex.h"
#include "win32/commctrl.h"
#include "win32/datetime.h"
#include "win32/header.h"
#include "win32/monthcal.h"
#include "win32/progress.h"
#include "win32/statusbar.h"
#include "win32/tabctrl.h"
#include "win32/tooltip.h"
#include "win32/trackbar.h"
#include "win32/updown.h"

// Message parameters and answers that are numbers or pointers (handles, records).
template <class P, class V>
P AfxCtlParam(V v) {
  // V is deduced by value, so an array argument such as SYSTEMTIME r[2] arrives as a pointer to
  // its first element and takes the pointer branch. Only the branch that fits V is compiled; the
  // other cast would be ill-formed for it.
  if constexpr (std::is_pointer_v<V>) {
    // Covers window and image list handles, record addresses and callback pointers alike. The
    // value travels as a bare address, so the record must stay alive until SendMessage returns,
    // which is why locals can be passed.
    return reinterpret_cast<P>(v);
  } else {
    // The conversion keeps the sign of signed types: an int of -1 becomes a parameter with every
    // bit set, which is how the "none" and "current" indices reach the controls. An unsigned
    // 32-bit value is widened with zeros instead.
    return static_cast<P>(v);
  }
}
template <class T>
T AfxCtlResult(LRESULT r) {
  // Chosen by the type the caller names in AFX_CTL_SEND: HWND, HIMAGELIST and HTREEITEM come back
  // through the pointer cast, counts, flags and colours through the numeric one.
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(r);
  } else {
    // Narrows the pointer-sized answer to T. An answer of -1 is still -1 as an int, so callers can
    // test for it directly.
    return static_cast<T>(r);
  }
}
// Sends msg to the control with the two parameters and gives the answer as T.
#define AFX_CTL_SEND(T, msg, w, l) AfxCtlResult<T>(SendMessage((msg), AfxCtlParam<WPARAM>(w), AfxCtlParam<LPARAM>(l)))

// Sends the CBEM_ messages of the extended combo box. That control is a wrapper window around an
// ordinary combo box and, in the editable styles, an edit control; the two child getters reach
// those windows when a message must go to them and not to the wrapper.
class CComboBoxEx : public CComboBox {
  DECLARE_DYNAMIC(CComboBoxEx)

 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_COMBOBOXEXW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // The position comes from pCBItem->iItem, as wParam is unused; an iItem of -1 appends. Answers
  // the index of the new item, or -1 on failure.
  int InsertItem(const COMBOBOXEXITEMW* pCBItem) { return AFX_CTL_SEND(int, CBEM_INSERTITEMW, 0, pCBItem); }
  // Answers the number of items left, or CB_ERR for a bad index, so zero is a success that emptied
  // the list.
  int DeleteItem(int iIndex) { return AFX_CTL_SEND(int, CBEM_DELETEITEM, iIndex, 0); }
  BOOL GetItem(COMBOBOXEXITEMW* pCBItem) { return AFX_CTL_SEND(BOOL, CBEM_GETITEMW, 0, pCBItem); }
  BOOL SetItem(const COMBOBOXEXITEMW* pCBItem) { return AFX_CTL_SEND(BOOL, CBEM_SETITEMW, 0, pCBItem); }
  HIMAGELIST SetImageList(HIMAGELIST hImageList) { return AFX_CTL_SEND(HIMAGELIST, CBEM_SETIMAGELIST, 0, hImageList); }
  HIMAGELIST GetImageList() const { return AFX_CTL_SEND(HIMAGELIST, CBEM_GETIMAGELIST, 0, 0); }
  // The message answers a raw window handle; ComboFromHandle turns it into the object handed out.
  CComboBox* GetComboBoxCtrl() { return ComboFromHandle(AFX_CTL_SEND(HWND, CBEM_GETCOMBOCONTROL, 0, 0)); }
  // An edit control exists only in the editable styles, so with a plain drop-down list the handle
  // passed to EditFromHandle is null.
  CEdit* GetEditCtrl() { return EditFromHandle(AFX_CTL_SEND(HWND, CBEM_GETEDITCONTROL, 0, 0)); }
  // dwExMask picks the style bits to change and dwExStyles gives their values. A mask of 0 makes
  // the control take dwExStyles as the whole new set. Answers the previous styles.
  DWORD SetExtendedStyle(DWORD dwExMask, DWORD dwExStyles) { return AFX_CTL_SEND(DWORD, CBEM_SETEXTENDEDSTYLE, dwExMask, dwExStyles); }
  DWORD GetExtendedStyle() const { return AFX_CTL_SEND(DWORD, CBEM_GETEXTENDEDSTYLE, 0, 0); }
  BOOL HasEditChanged() { return AFX_CTL_SEND(BOOL, CBEM_HASEDITCHANGED, 0, 0); }

 private:
  static CComboBox* ComboFromHandle(HWND h);
  static CEdit* EditFromHandle(HWND h);
};

// Wraps the tab control, which draws the tabs and tracks the selection but holds no pages. The
// owner shows and hides its own page windows, placing them with AdjustRect.
class CTabCtrl : public CWnd {
  DECLARE_DYNAMIC(CTabCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_TABCONTROLW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // Also the nItem that appends: InsertItem(GetItemCount(), ...) puts a tab after the last one.
  int GetItemCount() const { return AFX_CTL_SEND(int, TCM_GETITEMCOUNT, 0, 0); }
  // The caller sets mask to the fields wanted and, for text, supplies pszText and cchTextMax; the
  // control fills just those fields.
  BOOL GetItem(int nItem, TCITEMW* pTabCtrlItem) const { return AFX_CTL_SEND(BOOL, TCM_GETITEMW, nItem, pTabCtrlItem); }
  BOOL SetItem(int nItem, TCITEMW* pTabCtrlItem) { return AFX_CTL_SEND(BOOL, TCM_SETITEMW, nItem, pTabCtrlItem); }
  LONG InsertItem(int nItem, TCITEMW* pTabCtrlItem) { return AFX_CTL_SEND(LONG, TCM_INSERTITEMW, nItem, pTabCtrlItem); }
  // Fills a zeroed record whose mask names the text alone, then goes through the record overload,
  // so the image and the item data are left at the control's defaults.
  LONG InsertItem(int nItem, LPCWSTR lpszItem) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // pszText is writable in the record because the same type also serves to read text back.
    // Inserting only reads the string, so dropping const does not let it be changed.
    item.pszText = const_cast<LPWSTR>(lpszItem);
    return InsertItem(nItem, &item);
  }
  LONG InsertItem(int nItem, LPCWSTR lpszItem, int nImage) {
    TCITEMW item{};
    // Without TCIF_IMAGE the control would ignore iImage and the tab would show no picture.
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    item.iImage = nImage;
    return InsertItem(nItem, &item);
  }
  BOOL DeleteItem(int nItem) { return AFX_CTL_SEND(BOOL, TCM_DELETEITEM, nItem, 0); }
  BOOL DeleteAllItems() { return AFX_CTL_SEND(BOOL, TCM_DELETEALLITEMS, 0, 0); }
  BOOL GetItemRect(int nItem, LPRECT lpRect) const { return AFX_CTL_SEND(BOOL, TCM_GETITEMRECT, nItem, lpRect); }
  int GetCurSel() const { return AFX_CTL_SEND(int, TCM_GETCURSEL, 0, 0); }
  // Answers the previously selected index, or -1. A selection made by this message does not send
  // TCN_SELCHANGE, so the caller must switch its page itself.
  int SetCurSel(int nItem) { return AFX_CTL_SEND(int, TCM_SETCURSEL, nItem, 0); }
  int GetCurFocus() const { return AFX_CTL_SEND(int, TCM_GETCURFOCUS, 0, 0); }
  // Moves the focus, which in the button style can differ from the selection; without that style
  // the two move together and the parent is notified as for a user's change.
  void SetCurFocus(int nItem) { SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(nItem)); }
  int HitTest(TCHITTESTINFO* pHitTestInfo) const { return AFX_CTL_SEND(int, TCM_HITTEST, 0, pHitTestInfo); }
  // Converts in place. With bLarger TRUE lpRect goes in as a display area and comes out as the
  // window that holds it; with FALSE a window rectangle shrinks to the area left for the page.
  void AdjustRect(BOOL bLarger, LPRECT lpRect) { SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(bLarger), reinterpret_cast<LPARAM>(lpRect)); }
  CSize SetItemSize(CSize size) {
    // Both dimensions are packed into 16 bits each, so neither may exceed 65535. The answer packs
    // the previous size the same way, width low and height high: 0x00140050 unpacks to 80 by 20.
    const DWORD r = AFX_CTL_SEND(DWORD, TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy));
    return CSize(LOWORD(r), HIWORD(r));
  }
  void SetPadding(CSize size) { SendMessage(TCM_SETPADDING, 0, MAKELPARAM(size.cx, size.cy)); }
  int GetRowCount() const { return AFX_CTL_SEND(int, TCM_GETROWCOUNT, 0, 0); }
  int SetMinTabWidth(int cx) { return AFX_CTL_SEND(int, TCM_SETMINTABWIDTH, 0, cx); }
  HIMAGELIST SetImageList(HIMAGELIST hImageList) { return AFX_CTL_SEND(HIMAGELIST, TCM_SETIMAGELIST, 0, hImageList); }
  HIMAGELIST GetImageList() const { return AFX_CTL_SEND(HIMAGELIST, TCM_GETIMAGELIST, 0, 0); }
  BOOL HighlightItem(int idItem, BOOL fHighlight = TRUE) {
    // The flag belongs in the low word of lParam; the high word must be zero.
    return AFX_CTL_SEND(BOOL, TCM_HIGHLIGHTITEM, idItem, MAKELPARAM(fHighlight, 0));
  }
};

// Wraps the progress bar. Positions are relative to the range, which is set through the 32-bit
// message even from the short overload, so there is one path for both.
class CProgressCtrl : public CWnd {
  DECLARE_DYNAMIC(CProgressCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(PROGRESS_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // The shorts widen with their sign, so SetRange(-10, 10) reaches the control as -10 and 10.
  void SetRange(short nLower, short nUpper) { SetRange32(nLower, nUpper); }
  void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
  void GetRange(int& nLower, int& nUpper) const {
    PBRANGE range{};
    // The message's own answer holds just one of the limits, chosen by wParam. Passing a PBRANGE
    // fetches both at once, so the answer can be dropped.
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    nLower = range.iLow, nUpper = range.iHigh;
  }
  int GetPos() const { return AFX_CTL_SEND(int, PBM_GETPOS, 0, 0); }
  // Answers the position before the call, not the new one. The control brings a value outside the
  // range to the nearest limit.
  int SetPos(int nPos) { return AFX_CTL_SEND(int, PBM_SETPOS, nPos, 0); }
  int OffsetPos(int nPos) { return AFX_CTL_SEND(int, PBM_DELTAPOS, nPos, 0); }
  int SetStep(int nStep) { return AFX_CTL_SEND(int, PBM_SETSTEP, nStep, 0); }
  // Advances by the amount given to SetStep and answers the old position. Past the upper limit the
  // bar starts again from the lower one, unlike OffsetPos, which stops at the limit.
  int StepIt() { return AFX_CTL_SEND(int, PBM_STEPIT, 0, 0); }
  COLORREF SetBarColor(COLORREF clrBar) { return AFX_CTL_SEND(COLORREF, PBM_SETBARCOLOR, 0, clrBar); }
  COLORREF SetBkColor(COLORREF clrNew) { return AFX_CTL_SEND(COLORREF, PBM_SETBKCOLOR, 0, clrNew); }
  // Has an effect only on a bar with the PBS_MARQUEE style. nInterval is the time between
  // animation updates in milliseconds, with 0 asking for the control's default.
  BOOL SetMarquee(BOOL fMarqueeMode, int nInterval) { return AFX_CTL_SEND(BOOL, PBM_SETMARQUEE, fMarqueeMode, nInterval); }
  int SetState(int iState) { return AFX_CTL_SEND(int, PBM_SETSTATE, iState, 0); }
  int GetState() const { return AFX_CTL_SEND(int, PBM_GETSTATE, 0, 0); }
};

// Wraps the trackbar. Setters whose message has a redraw flag let the caller delay painting when
// several values change together.
class CSliderCtrl : public CWnd {
  DECLARE_DYNAMIC(CSliderCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(TRACKBAR_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetPos() const { return AFX_CTL_SEND(int, TBM_GETPOS, 0, 0); }
  // The TRUE in wParam asks for a repaint; with FALSE the stored position would change while the
  // thumb stayed where it was drawn.
  void SetPos(int nPos) { SendMessage(TBM_SETPOS, TRUE, nPos); }
  int GetRangeMin() const { return AFX_CTL_SEND(int, TBM_GETRANGEMIN, 0, 0); }
  int GetRangeMax() const { return AFX_CTL_SEND(int, TBM_GETRANGEMAX, 0, 0); }
  // Two messages, one for each limit, since no single message answers both.
  void GetRange(int& nMin, int& nMax) const { nMin = GetRangeMin(), nMax = GetRangeMax(); }
  void SetRangeMin(int nMin, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(bRedraw), nMin); }
  void SetRangeMax(int nMax, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax); }
  // Sets the limits one by one as full integers rather than with the message that packs both into
  // 16 bits each.
  void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE) {
    // The first change is never painted, so the half-changed range is not shown; bRedraw takes
    // effect with the second limit.
    SetRangeMin(nMin, FALSE);
    SetRangeMax(nMax, bRedraw);
  }
  int GetLineSize() const { return AFX_CTL_SEND(int, TBM_GETLINESIZE, 0, 0); }
  // Line size is the step of the arrow keys and page size that of PAGE UP, PAGE DOWN and clicks in
  // the channel. Both setters answer the previous size.
  int SetLineSize(int nSize) { return AFX_CTL_SEND(int, TBM_SETLINESIZE, 0, nSize); }
  int GetPageSize() const { return AFX_CTL_SEND(int, TBM_GETPAGESIZE, 0, 0); }
  int SetPageSize(int nSize) { return AFX_CTL_SEND(int, TBM_SETPAGESIZE, 0, nSize); }
  // Takes effect on a control with TBS_AUTOTICKS; a frequency of 5 puts a mark at every fifth
  // position.
  void SetTicFreq(int nFreq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(nFreq)); }
  BOOL SetTic(int nTic) { return AFX_CTL_SEND(BOOL, TBM_SETTIC, 0, nTic); }
  void ClearTics(BOOL bRedraw = FALSE) { SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(bRedraw)); }
  int GetNumTics() const { return AFX_CTL_SEND(int, TBM_GETNUMTICS, 0, 0); }
  // The two ends are packed into 16 bits each, so values beyond that are cut. FALSE means no
  // repaint. The control needs the TBS_ENABLESELRANGE style to show a selection.
  void SetSelection(int nMin, int nMax) { SendMessage(TBM_SETSEL, FALSE, MAKELPARAM(nMin, nMax)); }
  void ClearSel(BOOL bRedraw = FALSE) { SendMessage(TBM_CLEARSEL, static_cast<WPARAM>(bRedraw)); }
  void GetThumbRect(LPRECT lprc) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(lprc)); }
  void GetChannelRect(LPRECT lprc) const { SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(lprc)); }
  // fLocation TRUE puts the buddy left of a horizontal trackbar or above a vertical one, FALSE at
  // the other end. The answer is the window that held that place before, as an object.
  CWnd* SetBuddy(CWnd* pWndBuddy, BOOL fLocation = TRUE) {
    return FromHandle(AFX_CTL_SEND(HWND, TBM_SETBUDDY, fLocation, AfxSafeHwnd(pWndBuddy)));
  }
};

// Wraps the up-down control, a pair of arrows that usually drives a buddy window such as an edit
// box.
class CSpinButtonCtrl : public CWnd {
  DECLARE_DYNAMIC(CSpinButtonCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(UPDOWN_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  CWnd* SetBuddy(CWnd* pWndBuddy) { return FromHandle(AFX_CTL_SEND(HWND, UDM_SETBUDDY, AfxSafeHwnd(pWndBuddy), 0)); }
  CWnd* GetBuddy() const { return FromHandle(AFX_CTL_SEND(HWND, UDM_GETBUDDY, 0, 0)); }
  // The message wants the upper limit in the low word and the lower in the high word, hence the
  // swapped order: SetRange(0, 100) sends low 100, high 0. A lower limit above the upper one is
  // allowed and reverses the arrows.
  void SetRange(short nLower, short nUpper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower)); }
  void SetRange32(int nLower, int nUpper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
  void GetRange32(int& nLower, int& nUpper) const {
    // Here both parameters are output addresses, so the control writes straight into the caller's
    // integers.
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&nLower), reinterpret_cast<LPARAM>(&nUpper));
  }
  // Uses the 32-bit messages, so positions from SetRange32 are not cut to 16 bits.
  int SetPos(int nPos) { return AFX_CTL_SEND(int, UDM_SETPOS32, 0, nPos); }
  // Passes no error address, so a buddy text that does not parse goes unreported; use GetPos32
  // with lpbError to learn of it.
  int GetPos() const { return AFX_CTL_SEND(int, UDM_GETPOS32, 0, 0); }
  int SetPos32(int nPos) { return SetPos(nPos); }
  // lpbError receives nonzero when the position could not be read, for example when the buddy's
  // text is not a number in range.
  int GetPos32(LPBOOL lpbError = nullptr) const { return AFX_CTL_SEND(int, UDM_GETPOS32, 0, lpbError); }
  // The base is 10 or 16. Answers the previous base, or 0 when nBase is refused.
  int SetBase(int nBase) { return AFX_CTL_SEND(int, UDM_SETBASE, nBase, 0); }
  UINT GetBase() const { return AFX_CTL_SEND(UINT, UDM_GETBASE, 0, 0); }
  // pAccel is an array of nAccel records, ordered by ascending nSec, each giving the step used
  // after the arrow has been held for that many seconds.
  BOOL SetAccel(int nAccel, UDACCEL* pAccel) { return AFX_CTL_SEND(BOOL, UDM_SETACCEL, nAccel, pAccel); }
};

// Wraps the date and time picker. Dates travel as SYSTEMTIME records, next to a GDT_ flag that
// tells a date from no date.
class CDateTimeCtrl : public CWnd {
  DECLARE_DYNAMIC(CDateTimeCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(DATETIMEPICK_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // GDT_VALID, or GDT_NONE when a DTS_SHOWNONE picker holds no date.
  DWORD GetTime(LPSYSTEMTIME pTimeDest) const { return AFX_CTL_SEND(DWORD, DTM_GETSYSTEMTIME, 0, pTimeDest); }
  BOOL SetTime(LPSYSTEMTIME pTimeNew = nullptr) {
    // A null time sends GDT_NONE, which clears the picker's check box and needs the DTS_SHOWNONE
    // style; otherwise GDT_VALID goes with the new date.
    return AFX_CTL_SEND(BOOL, DTM_SETSYSTEMTIME, pTimeNew ? GDT_VALID : GDT_NONE, pTimeNew);
  }
  // pMinMax must point to two records, the minimum first. The answer's GDTR_MIN and GDTR_MAX bits
  // tell which of them hold a real limit.
  DWORD GetRange(LPSYSTEMTIME pMinMax) const { return AFX_CTL_SEND(DWORD, DTM_GETRANGE, 0, pMinMax); }
  // dwFlags says which of the two records at pMinMax count; a limit whose bit is missing is
  // lifted.
  BOOL SetRange(DWORD dwFlags, LPSYSTEMTIME pMinMax) { return AFX_CTL_SEND(BOOL, DTM_SETRANGE, dwFlags, pMinMax); }
  // A null format returns the control to the format of its style.
  BOOL SetFormat(LPCWSTR pstrFormat) { return AFX_CTL_SEND(BOOL, DTM_SETFORMATW, 0, pstrFormat); }
  COLORREF SetMonthCalColor(int iColor, COLORREF ref) { return AFX_CTL_SEND(COLORREF, DTM_SETMCCOLOR, iColor, ref); }
};

// Wraps the month calendar. A calendar with MCS_MULTISELECT is read and set by range, one without
// it by the single-date pair.
class CMonthCalCtrl : public CWnd {
  DECLARE_DYNAMIC(CMonthCalCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(MONTHCAL_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // Fails on a multiple-selection calendar; use GetSelRange there.
  BOOL GetCurSel(LPSYSTEMTIME pDateTime) const { return AFX_CTL_SEND(BOOL, MCM_GETCURSEL, 0, pDateTime); }
  BOOL SetCurSel(const SYSTEMTIME* pDateTime) { return AFX_CTL_SEND(BOOL, MCM_SETCURSEL, 0, pDateTime); }
  BOOL GetSelRange(LPSYSTEMTIME pMinRange, LPSYSTEMTIME pMaxRange) const {
    // The message fills two consecutive records. Starting from zero means a failed call, such as
    // on a single-selection calendar, hands back zeroed dates rather than leftovers; check the
    // answer before using them.
    SYSTEMTIME r[2]{};
    const BOOL ok = AFX_CTL_SEND(BOOL, MCM_GETSELRANGE, 0, r);
    *pMinRange = r[0], *pMaxRange = r[1];
    return ok;
  }
  BOOL SetSelRange(const SYSTEMTIME* pMinRange, const SYSTEMTIME* pMaxRange) {
    // The control reads both dates from one array, so they are copied together first. Both
    // pointers are dereferenced and must not be null.
    SYSTEMTIME r[2] = {*pMinRange, *pMaxRange};
    return AFX_CTL_SEND(BOOL, MCM_SETSELRANGE, 0, r);
  }
  void SetToday(const SYSTEMTIME* pDateTime) { SendMessage(MCM_SETTODAY, 0, reinterpret_cast<LPARAM>(pDateTime)); }
  BOOL GetToday(LPSYSTEMTIME pDateTime) const { return AFX_CTL_SEND(BOOL, MCM_GETTODAY, 0, pDateTime); }
  // Sets the longest range in days that can be selected; it fails unless the calendar has
  // MCS_MULTISELECT.
  BOOL SetMaxSelCount(int nMax) { return AFX_CTL_SEND(BOOL, MCM_SETMAXSELCOUNT, nMax, 0); }
  int GetMaxSelCount() const { return AFX_CTL_SEND(int, MCM_GETMAXSELCOUNT, 0, 0); }
  // Days count from 0 for Monday to 6 for Sunday. The packed answer describes the state before the
  // call: the old first day low, and high whether that day differed from the locale's.
  BOOL SetFirstDayOfWeek(int iDay, int* lpnOld = nullptr) {
    const DWORD r = AFX_CTL_SEND(DWORD, MCM_SETFIRSTDAYOFWEEK, 0, iDay);
    if (lpnOld) *lpnOld = LOWORD(r);
    return HIWORD(r) != 0;
  }
  int GetFirstDayOfWeek(BOOL* pbLocal = nullptr) const {
    const DWORD r = AFX_CTL_SEND(DWORD, MCM_GETFIRSTDAYOFWEEK, 0, 0);
    // Nonzero when the first day in use is not the one of the user's locale settings.
    if (pbLocal) *pbLocal = HIWORD(r);
    return LOWORD(r);
  }
  // Gives the size needed to show one whole month, which depends on the font, so ask again after a
  // font change.
  BOOL GetMinReqRect(RECT* pRect) const { return AFX_CTL_SEND(BOOL, MCM_GETMINREQRECT, 0, pRect); }
  COLORREF SetColor(int nRegion, COLORREF ref) { return AFX_CTL_SEND(COLORREF, MCM_SETCOLOR, nRegion, ref); }
};

// Wraps the tooltip window. A tool is identified by a window and an id together, which is why the
// tool methods take both.
class CToolTipCtrl : public CWnd {
  DECLARE_DYNAMIC(CToolTipCtrl)

 public:
  using CWnd::Create;
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0) {
    // A tooltip is a popup owned by pParentWnd, not its child, so it can reach outside the owner.
    // It sizes and places itself when shown, so the default coordinates carry no meaning here.
    return CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, AfxSafeHwnd(pParentWnd), nullptr);
  }
  void Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(bActivate)); }
  // A tool for a window (TTF_IDISHWND) or for an area of it named by nIDTool.
  BOOL AddTool(CWnd* pWnd, LPCWSTR lpszText = LPSTR_TEXTCALLBACKW, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
  BOOL AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
  void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
  void UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
  void GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
  void SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect);
  int GetToolCount() const { return AFX_CTL_SEND(int, TTM_GETTOOLCOUNT, 0, 0); }
  // For tools whose mouse messages the tooltip does not intercept itself: the owner passes them
  // on, typically from its message loop, before they are dispatched.
  void RelayEvent(LPMSG lpMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg)); }
  // TTDT_AUTOMATIC makes the control derive the initial, reshow and display times from this one
  // value, in milliseconds.
  void SetDelayTime(UINT nDelay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(nDelay)); }
  // dwDuration names which time to set (a TTDT_ value) and iTime the milliseconds: the opposite
  // order from what the single-argument overload may suggest.
  void SetDelayTime(DWORD dwDuration, int iTime) { SendMessage(TTM_SETDELAYTIME, dwDuration, iTime); }
  int GetDelayTime(DWORD dwDuration) const { return AFX_CTL_SEND(int, TTM_GETDELAYTIME, dwDuration, 0); }
  // Setting a width also allows tips of several lines; -1 removes the limit. Answers the previous
  // width.
  int SetMaxTipWidth(int iWidth) { return AFX_CTL_SEND(int, TTM_SETMAXTIPWIDTH, 0, iWidth); }
  void SetTipBkColor(COLORREF clr) { SendMessage(TTM_SETTIPBKCOLOR, clr); }
  void SetTipTextColor(COLORREF clr) { SendMessage(TTM_SETTIPTEXTCOLOR, clr); }
  void Pop() { SendMessage(TTM_POP); }
  void Popup() { SendMessage(TTM_POPUP); }
  void Update() { SendMessage(TTM_UPDATE); }

 private:
  static TTTOOLINFOW ToolInfo(CWnd* pWnd, UINT_PTR nIDTool);
};

// Wraps the status bar. It has two modes: the panes made by SetParts, and a simple mode that shows
// a single text while the panes keep theirs.
class CStatusBarCtrl : public CWnd {
  DECLARE_DYNAMIC(CStatusBarCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(STATUSCLASSNAMEW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  BOOL SetText(LPCWSTR lpszText, int nPane, int nType) {
    // Pane and drawing type share wParam: the pane index fills the low byte and the SBT_ flags lie
    // above it, so pane 1 with SBT_NOBORDERS (0x100) is sent as 0x101.
    return AFX_CTL_SEND(BOOL, SB_SETTEXTW, (nPane | nType), lpszText);
  }
  CString GetText(int nPane, int* pType = nullptr) const;
  int GetTextLength(int nPane, int* pType = nullptr) const {
    // One answer carries both values, the length in characters low and the SBT_ drawing type high.
    const DWORD r = AFX_CTL_SEND(DWORD, SB_GETTEXTLENGTHW, nPane, 0);
    if (pType) *pType = HIWORD(r);
    return LOWORD(r);
  }
  // Despite the name pWidths, each entry is the right edge of a pane in client coordinates, not
  // its width; -1 stretches the pane to the bar's end. Edges 100, 250, -1 make panes 100 and 150
  // wide and one with the rest.
  BOOL SetParts(int nParts, int* pWidths) { return AFX_CTL_SEND(BOOL, SB_SETPARTS, nParts, pWidths); }
  // Answers how many panes the bar has, and copies at most nParts right edges into pParts.
  int GetParts(int nParts, int* pParts) const { return AFX_CTL_SEND(int, SB_GETPARTS, nParts, pParts); }
  // pBorders must have room for three integers: the horizontal border, the vertical one and the
  // gap between panes.
  BOOL GetBorders(int* pBorders) const { return AFX_CTL_SEND(BOOL, SB_GETBORDERS, 0, pBorders); }
  // The bar takes the new height when it next handles WM_SIZE, so send it one to see the change.
  void SetMinHeight(int nMin) { SendMessage(SB_SETMINHEIGHT, static_cast<WPARAM>(nMin)); }
  BOOL SetSimple(BOOL bSimple = TRUE) { return AFX_CTL_SEND(BOOL, SB_SIMPLE, bSimple, 0); }
  BOOL IsSimple() const { return AFX_CTL_SEND(BOOL, SB_ISSIMPLE, 0, 0); }
  BOOL GetRect(int nPane, LPRECT lpRect) const { return AFX_CTL_SEND(BOOL, SB_GETRECT, nPane, lpRect); }
  // The bar does not take over the icon: the caller keeps it alive while shown and destroys it
  // later. A null hIcon removes the picture.
  BOOL SetIcon(int nPane, HICON hIcon) { return AFX_CTL_SEND(BOOL, SB_SETICON, nPane, hIcon); }
  HICON GetIcon(int nPane) const { return AFX_CTL_SEND(HICON, SB_GETICON, nPane, 0); }
  void SetTipText(int nPane, LPCWSTR pszTipText) { SendMessage(SB_SETTIPTEXTW, static_cast<WPARAM>(nPane), reinterpret_cast<LPARAM>(pszTipText)); }
  COLORREF SetBkColor(COLORREF cr) { return AFX_CTL_SEND(COLORREF, SB_SETBKCOLOR, 0, cr); }
};

// Wraps the header control. Items have a fixed index and a separate display order that dragging
// changes; OrderToIndex and the order arrays translate between the two.
class CHeaderCtrl : public CWnd {
  DECLARE_DYNAMIC(CHeaderCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_HEADERW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetItemCount() const { return AFX_CTL_SEND(int, HDM_GETITEMCOUNT, 0, 0); }
  // An nPos beyond the last item appends. Answers the new index, or -1.
  int InsertItem(int nPos, HDITEMW* phdi) { return AFX_CTL_SEND(int, HDM_INSERTITEMW, nPos, phdi); }
  BOOL DeleteItem(int nPos) { return AFX_CTL_SEND(BOOL, HDM_DELETEITEM, nPos, 0); }
  BOOL GetItem(int nPos, HDITEMW* pHeaderItem) const { return AFX_CTL_SEND(BOOL, HDM_GETITEMW, nPos, pHeaderItem); }
  BOOL SetItem(int nPos, HDITEMW* pHeaderItem) { return AFX_CTL_SEND(BOOL, HDM_SETITEMW, nPos, pHeaderItem); }
  // Computes only: the control reads the rectangle in pHeaderLayout->prc, shrinks it by the
  // header's height and fills pwpos; the caller then moves the header there.
  BOOL Layout(HDLAYOUT* pHeaderLayout) { return AFX_CTL_SEND(BOOL, HDM_LAYOUT, 0, pHeaderLayout); }
  int HitTest(HDHITTESTINFO* pHeaderHitTestInfo) { return AFX_CTL_SEND(int, HDM_HITTEST, 0, pHeaderHitTestInfo); }
  BOOL GetItemRect(int nIndex, LPRECT lpRect) const { return AFX_CTL_SEND(BOOL, HDM_GETITEMRECT, nIndex, lpRect); }
  int OrderToIndex(int nOrder) const { return AFX_CTL_SEND(int, HDM_ORDERTOINDEX, nOrder, 0); }
  // piArray must hold iCount integers, with iCount equal to GetItemCount(). Entry n receives the
  // index of the item shown at place n from the left. The argument order is the reverse of
  // SetOrderArray's.
  BOOL GetOrderArray(LPINT piArray, int iCount) const { return AFX_CTL_SEND(BOOL, HDM_GETORDERARRAY, iCount, piArray); }
  BOOL SetOrderArray(int iCount, LPINT piArray) { return AFX_CTL_SEND(BOOL, HDM_SETORDERARRAY, iCount, piArray); }
  HIMAGELIST SetImageList(HIMAGELIST hImageList) { return AFX_CTL_SEND(HIMAGELIST, HDM_SETIMAGELIST, 0, hImageList); }
  HIMAGELIST GetImageList() const { return AFX_CTL_SEND(HIMAGELIST, HDM_GETIMAGELIST, 0, 0); }
};

// Wraps the animation control, which plays a silent clip from a file or a resource. Open a clip
// first, as Play and Seek act on the one loaded.
class CAnimateCtrl : public CWnd {
  DECLARE_DYNAMIC(CAnimateCtrl)

 public:
  using CWnd::Create;
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(ANIMATE_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  BOOL Open(LPCWSTR lpszFileName) { return AFX_CTL_SEND(BOOL, ACM_OPENW, 0, lpszFileName); }
  // The module handle goes in wParam and the resource id takes the place of the name pointer in
  // lParam, the form of a name made from an integer id.
  BOOL Open(UINT nID) { return AFX_CTL_SEND(BOOL, ACM_OPENW, AfxGetResourceHandle(), static_cast<LPARAM>(nID)); }
  BOOL Play(UINT nFrom, UINT nTo, UINT nRep) {
    // The frames are cut to 16 bits, so an nTo of -1 becomes 0xFFFF, which the control takes as
    // the last frame. An nRep of -1 repeats until stopped.
    return AFX_CTL_SEND(BOOL, ACM_PLAY, nRep, MAKELPARAM(static_cast<WORD>(nFrom), static_cast<WORD>(nTo)));
  }
  BOOL Stop() { return AFX_CTL_SEND(BOOL, ACM_STOP, 0, 0); }
  // Opening a null name is how the control is told to unload its clip.
  BOOL Close() { return AFX_CTL_SEND(BOOL, ACM_OPENW, 0, 0); }
  // Playing from a frame to itself once shows that frame and stops there.
  BOOL Seek(UINT nTo) { return Play(nTo, nTo, 1); }
  BOOL IsPlaying() const { return AFX_CTL_SEND(BOOL, ACM_ISPLAYING, 0, 0); }
};

#include "afxcmn2_.h"
#include "afxdraglist_.h"
