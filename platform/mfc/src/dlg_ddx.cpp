// Dialog data exchange and validation, and the framework's prompt texts.
#include <cerrno>
#include <cstdarg>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "occ_internal.h"
#include "afx_internal.h"
#include "win32/crt_printf.h"
#include "win32/resources.h"

namespace {

// Moves values between dialog controls and variables, checks them against limits, and supplies the
// prompt texts. An exchange runs in one direction, given by m_bSaveAndValidate: TRUE reads the
// controls, FALSE fills them. DDX functions look up the control through PrepareCtrl or
// PrepareEditCtrl, which record it in the CDataExchange. DDV functions work on that record, so
// each must directly follow the DDX call of its field. Refused input goes through DdxRefuse, which
// shows a prompt and calls Fail, whose exception abandons the rest of the exchange.
struct DdxFrameworkText {
  UINT id;
  const char16_t* text;
};

constexpr DdxFrameworkText kDdxFrameworkTexts[] = {
    {AFX_IDP_INVALID_FILENAME, u"Invalid filename."},
    {AFX_IDP_FAILED_TO_OPEN_DOC, u"Failed to open document."},
    {AFX_IDP_FAILED_TO_SAVE_DOC, u"Failed to save document."},
    {AFX_IDP_ASK_TO_SAVE, u"Save changes to %1?"},
    {AFX_IDP_FAILED_TO_CREATE_DOC, u"Failed to create empty document."},
    {AFX_IDP_FILE_TOO_LARGE, u"The file is too large to open."},
    {AFX_IDP_FAILED_TO_START_PRINT, u"Could not start print job."},
    {AFX_IDP_INTERNAL_FAILURE, u"Internal application error."},
    {AFX_IDP_COMMAND_FAILURE, u"Command failed."},
    {AFX_IDP_FAILED_MEMORY_ALLOC, u"Insufficient memory to perform operation."},
    {AFX_IDP_PARSE_INT, u"Please enter an integer."},
    {AFX_IDP_PARSE_REAL, u"Please enter a number."},
    {AFX_IDP_PARSE_INT_RANGE, u"Please enter an integer between %1 and %2."},
    {AFX_IDP_PARSE_REAL_RANGE, u"Please enter a number between %1 and %2."},
    {AFX_IDP_PARSE_STRING_SIZE, u"Please enter no more than %1 characters."},
    {AFX_IDP_PARSE_RADIO_BUTTON, u"Please select a button."},
    {AFX_IDP_PARSE_BYTE, u"Please enter an integer between 0 and 255."},
    {AFX_IDP_PARSE_UINT, u"Please enter a positive integer."},
    {AFX_IDS_IDLEMESSAGE, u"Ready"},
    {AFX_IDS_UNTITLED, u"Untitled"},
    {AFX_IDS_SAVEFILE, u"Save As"},
    {AFX_IDS_SAVEFILECOPY, u"Save As"},
    {AFX_IDS_ALLFILTER, u"All Files (*.*)"},
    {AFX_IDS_OPENFILE, u"Open"},
};

std::u16string DdxFormat(const char16_t* format, ...) {
  char16_t buffer[64];
  va_list args;
  va_start(args, format);
  const int n = _vsnwprintf(buffer, 64, format, args);
  va_end(args);
  // The string is built from the count, since a result that fills the buffer has no terminator; a
  // negative count gives an empty string.
  return n < 0 ? std::u16string() : std::u16string(buffer, static_cast<std::size_t>(n));
}

// Tells the user why the field was refused and stops the exchange with the focus on it.
[[noreturn]] void DdxRefuse(CDataExchange* pDX, UINT nIDPrompt, LPCWSTR arg1 = nullptr, LPCWSTR arg2 = nullptr) {
  CString prompt;
  if (arg2) {
    AfxFormatString2(prompt, nIDPrompt, arg1, arg2);
  } else if (arg1) {
    AfxFormatString1(prompt, nIDPrompt, arg1);
  } else {
    prompt = AfxLoadFrameworkString(nIDPrompt);
  }
  // The box has to close before Fail sets the focus, because the box takes the focus while it is
  // open.
  AfxMessageBox(prompt, MB_ICONEXCLAMATION, nIDPrompt);
  pDX->Fail();
}

CString DdxWindowText(HWND h) {
  CString text;
  if (h) CWnd(h).GetWindowText(text);
  return text;
}

bool DdxIsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The text without surrounding blanks, as narrow digits; empty when it holds anything else than
// ASCII (no number does).
std::string DdxNumberText(const CString& text) {
  const std::u16string& s = text.Str();
  // The range [b, e) shrinks from both ends; a text of blanks alone leaves it empty.
  std::size_t b = 0, e = s.size();
  while (b < e && DdxIsBlank(s[b])) ++b;
  while (e > b && DdxIsBlank(s[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    if (s[i] > 0x7F) return {};
    out += static_cast<char>(s[i]);
  }
  return out;
}

// A whole decimal integer with an optional sign, within [lo, hi].
bool DdxParseInteger(const CString& text, long long lo, long long hi, bool allowMinus, long long& value) {
  const std::string s = DdxNumberText(text);
  if (s.empty()) return false;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') {
    if (s[i] == '-' && !allowMinus) return false;
    ++i;
  }
  // A sign alone is no number.
  if (i == s.size()) return false;
  // Checked by hand because strtoll would stop silently at the first foreign character: "12a" is
  // refused here instead of being read as 12.
  for (std::size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // strtoll clamps an overflowing number to its limits, so only errno tells it from a real one.
  // The range test then refuses 256 for a BYTE, for example. On failure the caller's value stays
  // untouched.
  if (errno == ERANGE || v < lo || v > hi) return false;
  value = v;
  return true;
}

// A decimal number: sign, digits with an optional point, an optional exponent; nothing else.
bool DdxParseReal(const CString& text, double& value) {
  // The scan settles the grammar before strtod runs, which would also accept inf, nan and
  // hexadecimal forms. Digits on either side of the point are enough: "-1.5e3", ".5" and "5."
  // pass, while "." and "1e" fail.
  const std::string s = DdxNumberText(text);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  const double v = std::strtod(s.c_str(), nullptr);
  // An exponent too large for a double, as in 1e999, yields infinity and is refused.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

// Shared by the integer DDX_Text overloads. A negative lo marks a signed type, which decides both
// whether a minus sign is accepted and which format prints the value. The variable is assigned
// only after parsing succeeds, since DdxRefuse doesn't return.
template <class T>
void DdxInteger(CDataExchange* pDX, int nIDC, T& value, long long lo, long long hi, UINT nIDPrompt) {
  HWND h = pDX->PrepareEditCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    long long v = 0;
    if (!DdxParseInteger(DdxWindowText(h), lo, hi, lo < 0, v)) {
      // A minus sign before an unsigned field gets the unsigned prompt.
      DdxRefuse(pDX, nIDPrompt);
    }
    value = static_cast<T>(v);
  } else {
    const std::u16string text = lo < 0 ? DdxFormat(u"%lld", static_cast<long long>(value))
                                       : DdxFormat(u"%llu", static_cast<unsigned long long>(value));
    ::SetWindowTextW(h, text.c_str());
  }
}

// Shared by the double and float overloads. The limit is tested before the cast, so that 1e39,
// valid as a double, is refused for a float. The precision is the number of decimal digits the
// type keeps reliably, so a float of 0.1 shows as 0.1 and not as 0.100000001.
template <class T>
void DdxReal(CDataExchange* pDX, int nIDC, T& value, int precision, double limit) {
  HWND h = pDX->PrepareEditCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    double v = 0;
    if (!DdxParseReal(DdxWindowText(h), v) || std::fabs(v) > limit) DdxRefuse(pDX, AFX_IDP_PARSE_REAL);
    value = static_cast<T>(v);
  } else {
    ::SetWindowTextW(h, DdxFormat(u"%.*g", precision, static_cast<double>(value)).c_str());
  }
}

// Checks only while saving; on loading, a value out of range is shown without complaint. Both
// limits are inclusive and appear in the prompt.
template <class T>
void DdvIntegerRange(CDataExchange* pDX, T value, T minVal, T maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  // -1 converted to an unsigned type becomes its largest value, so the comparison is false there
  // and the limits print as unsigned.
  const bool isSigned = static_cast<T>(-1) < T(0);
  const std::u16string lo = isSigned ? DdxFormat(u"%lld", static_cast<long long>(minVal))
                                     : DdxFormat(u"%llu", static_cast<unsigned long long>(minVal));
  const std::u16string hi = isSigned ? DdxFormat(u"%lld", static_cast<long long>(maxVal))
                                     : DdxFormat(u"%llu", static_cast<unsigned long long>(maxVal));
  DdxRefuse(pDX, AFX_IDP_PARSE_INT_RANGE, lo.c_str(), hi.c_str());
}

void DdvRealRange(CDataExchange* pDX, double value, double minVal, double maxVal, int precision) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  // The limits are printed with the field's own precision, so a float limit doesn't show stray
  // digits.
  const std::u16string lo = DdxFormat(u"%.*g", precision, minVal);
  const std::u16string hi = DdxFormat(u"%.*g", precision, maxVal);
  DdxRefuse(pDX, AFX_IDP_PARSE_REAL_RANGE, lo.c_str(), hi.c_str());
}

}  // namespace

// ---- Framework texts.

CString AfxLoadFrameworkString(UINT nID) {
  LPCWSTR own = nullptr;
  // With a buffer size of 0, LoadString stores a pointer to the resource text itself. That text
  // isn't terminated, so the count must go along. The program's own string wins over the built-in
  // table.
  const int n = ::LoadStringW(AfxGetResourceHandle(), nID, reinterpret_cast<LPWSTR>(&own), 0);
  if (n > 0 && own) return CString(own, n);
  for (const auto& t : kDdxFrameworkTexts)
    if (t.id == nID) return CString(t.text);
  return CString();
}

CString AfxFormatStrings(LPCWSTR lpszFormat, const LPCWSTR* rglpsz, int nString) {
  std::u16string out;
  for (const char16_t* p = lpszFormat; p && *p; ++p) {
    // Placeholders are %1 to %9, one digit each, so %10 is argument 1 followed by a 0. One without
    // an argument vanishes, and other percent signs are copied. "Save changes to %1?" with "a.txt"
    // becomes "Save changes to a.txt?". Inserted text isn't scanned again, so percent signs in it
    // are harmless.
    if (*p == u'%' && p[1] >= u'1' && p[1] <= u'9') {
      const int i = p[1] - u'1';
      if (i < nString && rglpsz[i]) out += rglpsz[i];
      ++p;
      continue;
    }
    out += *p;
  }
  return CString(out);
}

void AfxFormatString1(CString& rString, UINT nIDS, LPCWSTR lpsz1) {
  const LPCWSTR args[] = {lpsz1};
  rString = AfxFormatStrings(AfxLoadFrameworkString(nIDS), args, 1);
}

void AfxFormatString2(CString& rString, UINT nIDS, LPCWSTR lpsz1, LPCWSTR lpsz2) {
  const LPCWSTR args[] = {lpsz1, lpsz2};
  rString = AfxFormatStrings(AfxLoadFrameworkString(nIDS), args, 2);
}

// ---- CDataExchange.

HWND CDataExchange::PrepareCtrl(int nIDC) {
  // Cleared for each control, so that a button after an edit field isn't treated as an edit by
  // Fail or DDV_MaxChars.
  m_bEditLastControl = FALSE;
  m_hWndLastControl = ::GetDlgItem(AfxSafeHwnd(m_pDlgWnd), nIDC);
  return m_hWndLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND h = PrepareCtrl(nIDC);
  // Must come after PrepareCtrl, which clears the flag.
  m_bEditLastControl = TRUE;
  return h;
}

void CDataExchange::Fail() {
  // The focus moves only when saving and only to a window that still exists; the exception is
  // thrown in either case.
  if (m_bSaveAndValidate && m_hWndLastControl && ::IsWindow(m_hWndLastControl)) {
    ::SetFocus(m_hWndLastControl);
    // Selects the whole text, so that typing replaces the refused entry.
    if (m_bEditLastControl) ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  AfxThrowUserException();
}

// ---- DDX.

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareEditCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    value = DdxWindowText(h);
  } else {
    ::SetWindowTextW(h, value);
  }
}

// The limits passed here are those of the variable's type, which makes the cast in DdxInteger
// lossless.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value) { DdxInteger(pDX, nIDC, value, INT_MIN, INT_MAX, AFX_IDP_PARSE_INT); }
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { DdxInteger(pDX, nIDC, value, 0, UINT_MAX, AFX_IDP_PARSE_UINT); }
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) { DdxInteger(pDX, nIDC, value, LONG_MIN, LONG_MAX, AFX_IDP_PARSE_INT); }
void DDX_Text(CDataExchange* pDX, int nIDC, short& value) { DdxInteger(pDX, nIDC, value, SHRT_MIN, SHRT_MAX, AFX_IDP_PARSE_INT); }
void DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value) { DdxInteger(pDX, nIDC, value, 0, 255, AFX_IDP_PARSE_BYTE); }
void DDX_Text(CDataExchange* pDX, int nIDC, double& value) { DdxReal(pDX, nIDC, value, DBL_DIG, DBL_MAX); }
void DDX_Text(CDataExchange* pDX, int nIDC, float& value) { DdxReal(pDX, nIDC, value, FLT_DIG, FLT_MAX); }

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
  } else {
    // The correction is written back to the caller's variable, not just to the control.
    if (value < 0 || value > 2) value = 0;  // not a check state: shown unchecked
    ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  }
}

// The variable is the position of the checked button within its group, and nIDC must name the
// first one. The walk follows the sibling order and ends at the next window with WS_GROUP. In a
// group of radio button, label and checked radio button the value is 1, because the label isn't
// counted.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  HWND first = pDX->PrepareCtrl(nIDC);
  if (!first) return;
  // Stays -1 when no button of the group is checked; loading -1 in turn unchecks them all.
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND h = first; h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    if (h != first && (::GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;  // the next group starts
    if (!(::SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
    if (pDX->m_bSaveAndValidate) {
      if (::SendMessageW(h, BM_GETCHECK, 0, 0) != BST_UNCHECKED) value = index;
    } else {
      ::SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // Reached only for radio buttons, since the continue above skips other windows.
    ++index;
  }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    // -1 means no selection; loading -1 clears it.
    index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
  } else {
    ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    value = DdxWindowText(h);
    if (value.IsEmpty()) {
      // A drop-down list shows its selection without window text of its own.
      const int sel = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
      if (sel >= 0) value = AfxControlItemText(h, CB_GETLBTEXTLEN, CB_GETLBTEXT, sel);
    }
  } else if (::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) ==
             CB_ERR) {
    ::SetWindowTextW(h, value);
  }
}

void DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    // Reading has no exact variant, so it is left to DDX_CBString; only the search on loading
    // differs.
    DDX_CBString(pDX, nIDC, value);
    return;
  }
  // Takes only an item equal to the whole value, ignoring case, where DDX_CBString accepts a
  // prefix.
  const LRESULT i = ::SendMessageW(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
  if (i < 0) {
    ::SetWindowTextW(h, value);
  } else {
    ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  }
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    index = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
  } else {
    ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    const int sel = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
    // No selection gives an empty string, the same result as a selected item without text.
    value = sel >= 0 ? AfxControlItemText(h, LB_GETTEXTLEN, LB_GETTEXT, sel) : CString();
  } else if (::SendMessageW(h, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) ==
             LB_ERR) {
    ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  }
}

void DDX_LBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    DDX_LBString(pDX, nIDC, value);
    return;
  }
  // A failed search answers -1, which LB_SETCURSEL takes as clearing the selection, so no separate
  // branch is needed.
  const LRESULT i = ::SendMessageW(h, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
  ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // The exchange runs repeatedly on one dialog; a wrapper that is already attached must not be
  // attached again.
  if (rControl.m_hWnd) return;
  // An ActiveX control: the object becomes the wrapper of its site.
  if (AfxBindControlSite(&rControl, static_cast<unsigned>(nIDC), pDX->m_pDlgWnd)) return;
  // Attaching happens in either direction of the exchange. A missing control leaves the wrapper
  // without a window.
  if (HWND h = pDX->PrepareCtrl(nIDC)) rControl.SubclassWindow(h);
}

// ---- DDV.

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  if (pDX->m_bSaveAndValidate) {
    // The length is tested on the value already read, and exactly nChars characters still pass.
    if (value.GetLength() > nChars) DdxRefuse(pDX, AFX_IDP_PARSE_STRING_SIZE, DdxFormat(u"%d", nChars).c_str());
    return;
  }
  // While loading, the limit is set in the control itself, so that the user can't type more than
  // nChars.
  HWND h = pDX->m_hWndLastControl;
  if (!h) return;
  if (pDX->m_bEditLastControl) {
    ::SendMessageW(h, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
  } else {
    char16_t cls[16] = {};
    ::GetClassNameW(h, cls, 16);
    // Only an edit or a combo box can limit its text; other window classes are left alone.
    if (CString(cls).Compare(u"ComboBox") == 0) ::SendMessageW(h, CB_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
  }
}

// The DDV_MinMax functions take no control id: a refusal puts the focus on the control that the
// preceding DDX call recorded.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) { DdvIntegerRange(pDX, value, minVal, maxVal); }
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) { DdvIntegerRange(pDX, value, minVal, maxVal); }
void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal) { DdvIntegerRange(pDX, value, minVal, maxVal); }
void DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) { DdvIntegerRange(pDX, value, minVal, maxVal); }
void DDV_MinMaxShort(CDataExchange* pDX, short value, short minVal, short maxVal) { DdvIntegerRange(pDX, value, minVal, maxVal); }
void DDV_MinMaxByte(CDataExchange* pDX, BYTE value, BYTE minVal, BYTE maxVal) { DdvIntegerRange(pDX, value, minVal, maxVal); }
void DDV_MinMaxDouble(CDataExchange* pDX, double const& value, double minVal, double maxVal) {
  DdvRealRange(pDX, value, minVal, maxVal, DBL_DIG);
}
void DDV_MinMaxFloat(CDataExchange* pDX, float const& value, float minVal, float maxVal) {
  // The values widen to double without loss, while FLT_DIG keeps the prompt to the digits a float
  // holds.
  DdvRealRange(pDX, value, minVal, maxVal, FLT_DIG);
}
