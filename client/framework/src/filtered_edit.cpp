/*
 * Filters what goes into an edit control, depending on its mode. OnChar judges each key before the
 * control handles it: RuleFor turns mode and character into a KeyRule, and the key is passed on,
 * refused with a beep, swallowed or replaced by a plain letter. Identifier mode lets its keys
 * through and works afterwards: OnUpdate runs the whole text through Rewrite, so pasted text is
 * covered too. Both paths share the accent table, which is indexed by Windows-1252 code.
 */
#include "client_framework/filtered_edit.h"

#include <algorithm>
#include <string_view>

#include "win32/codepage.h"
#include "win32/locale.h"

namespace {

constexpr UINT kCp1252 = 1252;

// The Windows-1252 code of a character, or -1 when the page has none.
int CodeOf(WCHAR ch) { return ch < 0x80 ? static_cast<int>(ch) : win32::SingleByteFromWide(kCp1252, ch); }

bool IsDigit(WCHAR ch) { return ch >= u'0' && ch <= u'9'; }
bool IsAsciiLetter(int code) { return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z'); }

// The letters for the codes 192..255, in order.
constexpr std::u16string_view kAccentLetters =
    u"AAAAAAACEEEEIIIIDNOOOOOX0UUUUYpSaaaaaaaceeeeiiiidnooooo%0uuuuypy";
// AccentLetter indexes the table with code - 192, so code 255 reads element 63. A missing entry
// would shift the letters after it.
static_assert(kAccentLetters.size() == 64);

struct UmlautPair {
  int code;
  const char16_t* text;
};
constexpr UmlautPair kUmlautPairs[] = {{220, u"UE"}, {252, u"ue"}, {196, u"AE"},
                                       {228, u"ae"}, {214, u"OE"}, {246, u"oe"}};

// What a key does in a mode.
enum class KeyRule { Pass, Refuse, Drop, AccentReplace };

KeyRule AccentRule(int code) {
  if (code >= 192) return KeyRule::AccentReplace;
  // CodeOf gives -1 for a character outside the page, so it is swallowed like the codes 128 to
  // 191.
  if (code >= 128 || code < 0) return KeyRule::Drop;
  return KeyRule::Pass;
}

KeyRule RuleFor(int mode, WCHAR ch) {
  const int code = CodeOf(ch);
  switch (mode) {
    case CEditFiltered::kPhone: return IsPhoneChar(ch) ? KeyRule::Pass : KeyRule::Refuse;
    case CEditFiltered::kNoAccents: return AccentRule(code);
    case CEditFiltered::kPath:
      if (std::u16string_view(u" ()\\").find(ch) != std::u16string_view::npos) return KeyRule::Refuse;
      return AccentRule(code);
    case CEditFiltered::kFileName:
      return std::u16string_view(u"\"*+,:;<=>?\\|").find(ch) != std::u16string_view::npos ? KeyRule::Refuse
                                                                                          : KeyRule::Pass;
    case CEditFiltered::kDrivePath:
      // Backspace arrives as a character as well. This is a list of what is allowed, so it has to
      // name VK_BACK or the user could not delete.
      return IsAsciiLetter(code) || IsDigit(ch) || ch == VK_BACK || ch == u':' || ch == u'\\' ? KeyRule::Pass
                                                                                              : KeyRule::Refuse;
    default: return KeyRule::Pass;
  }
}

// Punctuation, symbols and the upper half up to 191 vanish from an identifier; so does a
// character Windows-1252 cannot hold.
bool DroppedFromIdentifier(int code) {
  return code < 0 || (code >= 32 && code <= 47) || (code >= 58 && code <= 64) || (code >= 91 && code <= 94) ||
         code == 96 || (code >= 123 && code <= 191);
}

}  // namespace

bool IsPhoneChar(WCHAR ch) {
  return ch <= 32 || IsDigit(ch) || std::u16string_view(u"()+-/\\").find(ch) != std::u16string_view::npos;
}

bool LooksLikePhoneNumber(const CString& text) {
  int digits = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    const WCHAR ch = text[i];
    if (IsDigit(ch))
      ++digits;
    else if (!IsPhoneChar(ch))
      return false;
  }
  // "+49" has two digits and fails, "+491" has three and passes; an empty text fails.
  return digits > 2;
}

IMPLEMENT_DYNAMIC(CEditFiltered, CEdit)

BEGIN_MESSAGE_MAP(CEditFiltered, CEdit)
  ON_WM_CHAR()
  ON_CONTROL_REFLECT_EX(EN_UPDATE, OnUpdate)
END_MESSAGE_MAP()

CEditFiltered::CEditFiltered() : m_bUmlautPairs(UmlautPairsFor(GetThreadLocale())) {}

bool CEditFiltered::UmlautPairsFor(LCID locale) {
  // All bits of the mask must be set in the locale: 0x0407 contains 0x07 and gives true, while
  // 0x040C contains none of the three masks and gives false.
  for (LCID bits : {0x07u, 0x16u, 0x09u})
    if ((locale & bits) == bits) return true;
  return false;
}

WCHAR CEditFiltered::AccentLetter(int code) {
  return code >= 192 && code <= 255 ? kAccentLetters[static_cast<std::size_t>(code - 192)] : 0;
}

CString CEditFiltered::Rewrite(const CString& text, bool umlautPairs, int& selStart, int& selEnd) {
  const int oldLength = text.GetLength();
  CString out;
  // -1 means the loop never met the position, which is the case for a caret behind the last
  // character. With pairs on, "aüb" and a caret at 2 give "aueb" and a caret at 3.
  int newStart = -1, newEnd = -1;
  for (int i = 0; i < oldLength; ++i) {
    if (i == selStart) newStart = out.GetLength();
    if (i == selEnd) newEnd = out.GetLength();
    const WCHAR ch = text[i];
    const int code = CodeOf(ch);
    const UmlautPair* pair = nullptr;
    // The pair is looked up before the accent table because the table has these codes too: 252
    // would otherwise become "u" instead of "ue".
    if (umlautPairs)
      for (const UmlautPair& p : kUmlautPairs)
        if (p.code == code) pair = &p;
    if (pair)
      out += pair->text;
    else if (WCHAR letter = AccentLetter(code))
      out += letter;
    else if (!DroppedFromIdentifier(code))
      out += ch;
  }
  const int newLength = out.GetLength();
  selStart = newStart < 0 ? newLength : std::min(newStart, newLength);
  selEnd = newEnd < 0 ? newLength : std::min(newEnd, newLength);
  return out;
}

void CEditFiltered::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
  const auto ch = static_cast<WCHAR>(nChar);
  switch (RuleFor(m_nMode, ch)) {
    case KeyRule::Pass: CEdit::OnChar(nChar, nRepCnt, nFlags); return;
    case KeyRule::Refuse: MessageBeep(MB_OK); return;
    case KeyRule::Drop: return;
    case KeyRule::AccentReplace: {
      int start = 0, end = 0;
      GetSel(start, end);
      if (start != end) return;
      const WCHAR letter[2] = {AccentLetter(CodeOf(ch)), 0};
      ReplaceSel(letter, TRUE);
      return;
    }
  }
}

BOOL CEditFiltered::OnUpdate() {
  if (m_nMode != kIdentifier) return FALSE;
  CString text;
  GetWindowText(text);
  int start = 0, end = 0;
  GetSel(start, end);
  const CString rewritten = Rewrite(text, m_bUmlautPairs, start, end);
  // Setting the text can raise EN_UPDATE again, so it is set only when it differs; this also
  // leaves the caret alone while nothing needs rewriting.
  if (rewritten != text) {
    SetWindowText(rewritten);
    SetSel(start, end);  // scrolls the caret into view
  }
  // FALSE lets the reflected notification go on to the parent window, which may handle EN_UPDATE
  // itself.
  return FALSE;
}
