/*
 * Implements combo boxes for choosing a font face and a font size, on a shared base that tells
 * typed text from a list selection. The face list is filled by font enumeration and each item
 * carries a heap record as its item data, so the records have to be freed while the list window
 * still exists. The size list shows points but stores twips, twentieths of a point, as item data.
 * FillSizes lets the enumeration callback decide between a fixed table for scalable fonts and the
 * real sizes of a raster font.
 */
#include "faxview/font_combo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "win32/locale.h"
#include "win32/scoped_window_dc.h"

IMPLEMENT_DYNAMIC(CLocalComboBox, CCJFlatComboBox)
IMPLEMENT_DYNAMIC(CFontCombo, CLocalComboBox)
IMPLEMENT_DYNAMIC(CSizeCombo, CLocalComboBox)

// ---- CLocalComboBox

BEGIN_MESSAGE_MAP(CLocalComboBox, CCJFlatComboBox)
ON_CONTROL_REFLECT_EX(CBN_EDITCHANGE, OnEditChange)
ON_CONTROL_REFLECT_EX(CBN_SELCHANGE, OnSelChange)
END_MESSAGE_MAP()

CLocalComboBox::~CLocalComboBox() = default;

// The list keeps its selection while the user types: the typed text is current then. Both
// notifications go on to the parent as well.
BOOL CLocalComboBox::OnEditChange() {
  m_bTyped = true;
  return FALSE;
}

BOOL CLocalComboBox::OnSelChange() {
  m_bTyped = false;
  return FALSE;
}

// The list can still report a selection after the user has typed something else, so m_bTyped
// decides which of the two is current.
void CLocalComboBox::GetCurrentText(CString& text) const {
  const int sel = GetCurSel();
  if (sel >= 0 && !m_bTyped)
    GetLBText(sel, text);
  else
    GetWindowText(text);
}

// With exact false the first item that begins with text is taken, so "Ari" can select "Arial".
// Text without a match is still shown, as typed text would be.
void CLocalComboBox::SelectString(LPCTSTR text, BOOL exact) {
  m_bTyped = false;
  const int index = exact ? FindStringExact(-1, text) : FindString(-1, text);
  if (index >= 0) {
    SetCurSel(index);
    return;
  }
  // Clearing the selection also empties the edit field, so the text must be set after it.
  SetCurSel(-1);
  SetWindowText(text);
}

// The limit is remembered only once the base class has accepted it.
BOOL CLocalComboBox::LimitText(int n) {
  if (!CCJFlatComboBox::LimitText(n)) return FALSE;
  m_nLimitText = n;
  return TRUE;
}

// Returns the receiver's answer, or the control's own id when there is no window to notify or no
// font. The notification lives on the stack, so the receiver has to copy what it wants to keep.
LRESULT CLocalComboBox::NotifyFontChange(const LOGFONTA* lf) {
  const int id = GetDlgCtrlID();
  if (!m_pNotifyWnd || !lf) return id;
  NMFONTCHANGE nm{};
  nm.hdr.hwndFrom = m_hWnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(id);
  nm.hdr.code = kFontChangeNotify;
  nm.lf = *lf;
  return m_pNotifyWnd->SendMessage(WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm));
}

// ---- CFontCombo

BEGIN_MESSAGE_MAP(CFontCombo, CLocalComboBox)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr BYTE kFontComboMacCharset = 77;

// device is true when the caller supplied a DC. It changes both the kinds assigned and whether
// raster fonts are accepted.
struct FontComboEnum {
  bool device = false;
  std::vector<FontComboItem*>* records = nullptr;
};

// Returns 1 on each path so that skipping one font doesn't end the enumeration. The first report
// of a family wins, so its character set is the one SelectFont later compares.
int CALLBACK FontComboEnumProc(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto* e = reinterpret_cast<FontComboEnum*>(param);
  if (lf->lfCharSet == kFontComboMacCharset) return 1;
  // Vertical faces are only for vertical writing; the list offers horizontal text.
  if (lf->lfFaceName[0] == u'@') return 1;
  int kind = kFontOther;
  if (e->device) {
    // A font can carry both type bits, so TrueType is tested first and takes precedence.
    kind = (type & TRUETYPE_FONTTYPE) ? kFontDeviceTrueType : (type & DEVICE_FONTTYPE) ? kFontDevice : kFontDeviceOther;
  } else {
    if (type & RASTER_FONTTYPE) return 1;
    kind = (type & TRUETYPE_FONTTYPE) ? kFontScreenTrueType : kFontOther;
  }
  // One record a family: the enumeration reports a family once for each of its character sets.
  for (const FontComboItem* r : *e->records)
    if (r->strFaceName == CString(lf->lfFaceName)) return 1;
  auto* item = new FontComboItem;
  item->strFaceName = lf->lfFaceName;
  item->nCharSet = lf->lfCharSet;
  item->nPitchAndFamily = lf->lfPitchAndFamily;
  item->nType = kind;
  e->records->push_back(item);
  return 1;
}

}  // namespace

// CompareStringW answers 1, 2 or 3 for less, equal or greater; taking off CSTR_EQUAL, which is 2,
// turns that into a signed -1, 0 or 1.
int CFontCombo::CompareFaces(LPCTSTR a, LPCTSTR b) {
  return CompareStringW(GetThreadLocale(), 0, a, -1, b, -1) - CSTR_EQUAL;
}

// An id of -1 marks an item that isn't in the list yet. For the second item the name then comes
// from the record in its item data.
int CFontCombo::CompareItem(LPCOMPAREITEMSTRUCT cis) {
  CString a, b;
  if (cis->itemID1 != static_cast<UINT>(-1)) GetLBText(static_cast<int>(cis->itemID1), a);
  if (cis->itemID2 != static_cast<UINT>(-1)) {
    GetLBText(static_cast<int>(cis->itemID2), b);
  } else if (const auto* r = reinterpret_cast<const FontComboItem*>(cis->itemData2)) {
    b = r->strFaceName;
  }
  return CompareFaces(a, b);
}

BOOL CFontCombo::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMPAREITEM) {
    const int r = CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
    if (pResult) *pResult = r < 0 ? -1 : r > 0 ? 1 : 0;
    return TRUE;
  }
  return CLocalComboBox::OnChildNotify(message, wParam, lParam, pResult);
}

// The records hang on the list items and can be reached only while the window exists; if it is
// already gone, OnDestroy has freed them.
CFontCombo::~CFontCombo() {
  if (m_hWnd) FreeFontRecords();
}

// Item data is zeroed after each delete, so a second call, such as one from the destructor after a
// refill, finds only null pointers. m_arrFonts holds records only while FillFonts is moving them
// into the list.
void CFontCombo::FreeFontRecords() {
  for (int i = 0; i < GetCount(); ++i) {
    delete reinterpret_cast<FontComboItem*>(GetItemData(i));
    SetItemData(i, 0);
  }
  for (INT_PTR i = 0; i < m_arrFonts.GetSize(); ++i) delete static_cast<FontComboItem*>(m_arrFonts[i]);
  m_arrFonts.RemoveAll();
}

// The record still belongs to the list: the pointer ends with the next FillFonts or with the
// window. An index out of range gives null.
const FontComboItem* CFontCombo::ItemFont(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return reinterpret_cast<const FontComboItem*>(GetItemData(index));
}

void CFontCombo::FillFonts(CDC* pDC) {
  // Read before ResetContent, which empties the edit field as well; the text is selected again at
  // the end.
  CString current;
  GetCurrentText(current);
  // The items hold the only pointers to their records, so these must be freed before the list is
  // cleared.
  FreeFontRecords();
  ResetContent();

  std::vector<FontComboItem*> records;
  FontComboEnum e{pDC != nullptr, &records};
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  const win32::ScopedGetDC screen(nullptr, pDC ? nullptr : ::GetDC(nullptr));
  EnumFontFamiliesExW(pDC ? pDC->GetSafeHdc() : screen.get(), &lf, FontComboEnumProc, reinterpret_cast<LPARAM>(&e),
                      0);
  for (FontComboItem* r : records) m_arrFonts.Add(r);

  // A name listed more than once shows its script, when it has one.
  std::vector<CString> shown;
  for (FontComboItem* r : records) {
    const auto same = std::count_if(records.begin(), records.end(),
                                    [r](const FontComboItem* o) { return o->strFaceName == r->strFaceName; });
    shown.push_back(same > 1 && !r->strScript.IsEmpty() ? r->strFaceName + u" (" + r->strScript + u")"
                                                         : r->strFaceName);
  }
  // The list's own sorting ignores the locale: the records go in already in collation order.
  std::vector<size_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&shown](size_t a, size_t b) { return CompareFaces(shown[a], shown[b]) < 0; });
  for (size_t i : order) {
    const int index = AddString(shown[i]);
    // A record that found no item has no owner and is deleted at once.
    if (index >= 0) SetItemData(index, reinterpret_cast<DWORD_PTR>(records[i]));
    else delete records[i];
  }
  m_arrFonts.RemoveAll();  // the items own the records now
  if (!current.IsEmpty()) SelectString(current, FALSE);
}

// Walks the items that begin with face until one has exactly that name and a fitting character
// set; DEFAULT_CHARSET fits them all. If none does, the name alone is selected or shown.
void CFontCombo::SelectFont(LPCTSTR face, BYTE charSet) {
  const CString wanted(face);
  int start = -1;
  for (;;) {
    const int index = FindString(start, face);
    // FindString wraps round at the end of the list, so an index that doesn't advance means the
    // matches are used up. With matches at 2 and 3, the search after 3 returns 2 and the loop
    // stops.
    if (index < 0 || index <= start) break;
    const FontComboItem* r = ItemFont(index);
    if (r && r->strFaceName == wanted && (charSet == DEFAULT_CHARSET || r->nCharSet == charSet)) {
      SetCurSel(index);
      return;
    }
    start = index;
  }
  CLocalComboBox::SelectString(face, TRUE);
}

void CFontCombo::DrawItem(LPDRAWITEMSTRUCT dis) {
  // An id of -1 means there is no item to draw.
  if (static_cast<int>(dis->itemID) < 0) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  CRect rc(dis->rcItem);
  if (dis->itemState & ODS_FOCUS) dc->DrawFocusRect(rc);
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  const COLORREF back = selected ? ::GetSysColor(COLOR_HIGHLIGHT) : dc->GetBkColor();
  CBrush brush;
  brush.CreateSolidBrush(back);
  // The fill stays one pixel inside so that the focus rectangle drawn above remains visible.
  CRect inner = rc;
  inner.DeflateRect(1, 1);
  dc->FillRect(inner, &brush);
  const COLORREF oldText = dc->SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const auto* r = reinterpret_cast<const FontComboItem*>(dis->itemData);
  if (r && (r->nType & (0x200 | 0x400))) {
    if (!m_bmpFontTypes.GetSafeHandle()) m_bmpFontTypes.LoadBitmap(IDB_FONTTYPES);
    if (m_bmpFontTypes.GetSafeHandle()) {
      CDC mem;
      mem.CreateCompatibleDC(dc);
      CBitmap* old = mem.SelectObject(&m_bmpFontTypes);
      // The bitmap holds two 16-pixel images side by side. SRCAND keeps the item's background
      // wherever the image is white.
      const int x = (r->nType & 0x200) ? 16 : 0;
      dc->BitBlt(rc.left, rc.top + (rc.Height() - 15) / 2, 16, 15, &mem, x, 0, SRCAND);
      mem.SelectObject(old);
    }
  }
  CString text;
  GetLBText(static_cast<int>(dis->itemID), text);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  CRect textRc = rc;
  // Leaves room for the 16-pixel image and a gap, also on rows without an image, so the names line
  // up.
  textRc.left += 22;
  dc->DrawText(text, textRc, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldText);
}

// Can be asked for before the window is attached; the width is then 0.
void CFontCombo::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  CRect rc;
  if (m_hWnd) GetWindowRect(rc);
  mis->itemWidth = static_cast<UINT>(rc.Width());
  mis->itemHeight = 15;
}

void CFontCombo::OnDestroy() {
  // Must run before the base handler, while the items can still be read.
  FreeFontRecords();
  if (m_bmpFontTypes.GetSafeHandle()) m_bmpFontTypes.DeleteObject();
  CLocalComboBox::OnDestroy();
}

// ---- CSizeCombo

int CSizeCombo::ParseTwips(const CString& text) {
  const std::u16string s(text.GetString());
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  if (i == s.size()) return -1;
  bool negative = false;
  if (s[i] == u'-' || s[i] == u'+') negative = s[i++] == u'-';
  double value = 0;
  bool digits = false;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') value = value * 10 + (s[i++] - u'0'), digits = true;
  if (i < s.size() && s[i] == u'.') {
    double scale = 0.1;
    for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, scale /= 10) value += (s[i] - u'0') * scale, digits = true;
  }
  if (!digits) return -2;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  if (i != s.size()) return -2;
  if (negative) return 0;
  // Sizes far beyond any font are capped rather than overflowing.
  const double twips = std::floor(value * 20 + 1e-7);
  return twips > 0x7fffffff ? 0x7fffffff : static_cast<int>(twips);
}

int CSizeCombo::GetTwipsSize() const {
  CString text;
  GetCurrentText(text);
  return ParseTwips(text);
}

// buf needs 16 bytes. The size is rounded to the nearest half point: 210 gives 21 halves and
// "10.5", 163 gives 168 / 10 = 16 halves and "8". A negative size gives an empty string.
void CSizeCombo::FormatTwips(char* buf, int twips) {
  buf[0] = 0;
  if (twips < 0) return;
  const long halfPoints = (static_cast<long>(twips) + 5) / 10;
  if (halfPoints % 2 == 0)
    std::snprintf(buf, 16, "%ld", halfPoints / 2);
  else
    std::snprintf(buf, 16, "%.1f", halfPoints * 0.5);
}

CString CSizeCombo::FormatTwipsText(int twips) {
  char buf[16];
  FormatTwips(buf, twips);
  CString text;
  for (const char* p = buf; *p; ++p) text += static_cast<WCHAR>(*p);
  return text;
}

void CSizeCombo::SetTwipsSize(int twips) {
  // Text that already means this size is left as typed, so "10.50" isn't rewritten for 210.
  if (twips != GetTwipsSize()) CLocalComboBox::SelectString(FormatTwipsText(twips), TRUE);
  m_nTwips = twips;
}

// Keeps the list ascending by twips: 180 goes between 160 and 200. Sizes that round to the same
// text share one item, whose index is returned. If no item is larger, -1 appends.
int CSizeCombo::InsertSize(int twips) {
  const CString text = FormatTwipsText(twips);
  const int found = FindStringExact(-1, text);
  if (found >= 0) return found;
  int at = -1;
  for (int i = 0; i < GetCount(); ++i)
    if (static_cast<int>(GetItemData(i)) > twips) {
      at = i;
      break;
    }
  const int index = InsertString(at, text);
  if (index >= 0) SetItemData(index, static_cast<DWORD_PTR>(twips));
  return index;
}

void CSizeCombo::AddSizeTable(std::span<const int> points) {
  ResetContent();
  for (int p : points) {
    CString text;
    text.Format(u"%d", p);
    const int index = AddString(text);
    if (index >= 0) SetItemData(index, static_cast<DWORD_PTR>(p * 20));
  }
}

int CALLBACK SizeComboEnumProc(const LOGFONTW*, const TEXTMETRICW* tm, DWORD type, LPARAM param) {
  auto* combo = reinterpret_cast<CSizeCombo*>(param);
  // A scalable font has no sizes of its own, so one table is loaded and 0 ends the enumeration.
  // Fixed sizes take precedence over HTML sizes. Raster fonts go on to the next reported size.
  if ((type & TRUETYPE_FONTTYPE) || !(type & RASTER_FONTTYPE)) {
    combo->AddSizeTable(combo->m_bFixedSizes  ? std::span<const int>(kFixedSizes)
                        : combo->m_bHtmlSizes ? std::span<const int>(kHtmlSizes)
                                              : std::span<const int>(kStandardSizes));
    return 0;
  }
  // Height without internal leading is the size in pixels: 16 - 3 = 13 at 96 per inch gives 13 *
  // 1440 / 96 = 195 twips, shown as "10".
  if (combo->m_nLogPixelsY > 0)
    combo->InsertSize((tm->tmHeight - tm->tmInternalLeading) * 1440 / combo->m_nLogPixelsY);
  return 1;
}

void CSizeCombo::FillSizes(CDC* pDC, LPCTSTR face) {
  ResetContent();
  if (!face || !*face) return;
  const win32::ScopedGetDC screen(nullptr, pDC ? nullptr : ::GetDC(nullptr));
  const HDC dc = pDC ? pDC->GetSafeHdc() : screen.get();
  // The callback converts pixels with this value, so it must be set before the enumeration.
  m_nLogPixelsY = ::GetDeviceCaps(dc, LOGPIXELSY);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) lf.lfFaceName[i] = face[i];
  EnumFontFamiliesExW(dc, &lf, SizeComboEnumProc, reinterpret_cast<LPARAM>(this), 0);
}

// n runs from 1 to 7 and indexes kHtmlSizes; other values change nothing.
void CSizeCombo::SetHtmlSize(int n) {
  if (n < 1 || n > 7) return;
  if (GetCount() == 0) AddSizeTable(kHtmlSizes);
  CString text;
  text.Format(u"%d", kHtmlSizes[n - 1]);
  CLocalComboBox::SelectString(text, TRUE);
}
