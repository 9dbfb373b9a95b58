/*
 * Chooses a Windows character set from the thread's locale, and lets a font object select itself
 * with that set into a device context for as long as it lives.
 */
#include "uicommon/locale_charset.h"

#include "win32/locale.h"

BYTE CharsetForLanguage(LANGID language) {
  switch (language) {
    case 1049: return 204;  // Russian: Cyrillic
    case 1055: return 162;  // Turkish
    default: return 0;
  }
}

BYTE CharsetForThreadLocale() { return CharsetForLanguage(LANGIDFROMLCID(GetThreadLocale())); }

void GetLocaleCharsetText(CString& text) { text.Format(u"%d", static_cast<int>(CharsetForThreadLocale())); }

CCharsetFont::CCharsetFont(CDC* dc, CFont* font) : m_pDC(dc) {
  if (!dc) return;
  CFont* source = font ? font : dc->GetCurrentFont();
  LOGFONTW lf{};
  if (!source || !source->GetLogFont(&lf)) return;
  lf.lfCharSet = CharsetForThreadLocale();
  if (!CreateFontIndirect(&lf)) return;
  m_pOldFont = dc->SelectObject(this);
}

// The old font goes back before the base class deletes this one, because a font must not be
// deleted while selected.
CCharsetFont::~CCharsetFont() {
  if (m_pDC && m_pOldFont) m_pDC->SelectObject(m_pOldFont);
}
