// The character set of a language (Russian 204, Turkish 162, every other 0) and a font that
// follows the thread locale's character set.
#pragma once

#include "afxwin.h"

BYTE CharsetForLanguage(LANGID language);
BYTE CharsetForThreadLocale();
// The thread locale's character set as decimal text.
void GetLocaleCharsetText(CString& text);

// On construction takes the given font (or the DC's current one), re-creates it with the thread
// locale's character set and selects it into the DC; the destructor selects the previous font.
class CCharsetFont : public CFont {
 public:
  explicit CCharsetFont(CDC* dc, CFont* font = nullptr);
  ~CCharsetFont() override;
  CCharsetFont(const CCharsetFont&) = delete;
  CCharsetFont& operator=(const CCharsetFont&) = delete;

 private:
  CDC* m_pDC = nullptr;
  CFont* m_pOldFont = nullptr;
};
