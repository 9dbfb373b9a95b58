// An edit control that restricts what can be typed by a numbered mode: phone numbers, names
// without accents, file names, paths, or identifiers whose text is rewritten as it changes. The
// rules are defined on Windows-1252 codes; typed characters are mapped through that code page.
#pragma once

#include "afxwin.h"

// Blank and control characters, "(", ")", "+", "-", "/", "\" and digits.
bool IsPhoneChar(WCHAR ch);
// Only phone characters (no code above 127), and more than two digits.
bool LooksLikePhoneNumber(const CString& text);

class CEditFiltered : public CEdit {
  DECLARE_DYNAMIC(CEditFiltered)

 public:
  enum Mode {
    kAny = 0,
    kPhone = 1,       // phone characters; others beep
    kNoAccents = 2,   // accented letters become their base letter
    kPath = 3,        // as kNoAccents, and no blank, "(", ")" or "\"
    kFileName = 4,    // no character that a file name may not hold
    kDrivePath = 5,   // letters, digits, ":" and "\"
    kIdentifier = 6,  // the text is rewritten to letters, digits and "_" as it changes
  };

  // Reads the thread locale for the umlaut pairs of kIdentifier.
  CEditFiltered();
  void SetMode(int mode) { m_nMode = mode; }
  int GetMode() const { return m_nMode; }

  // The locales whose identifier carries all bits of 0x07, 0x16 or 0x09 spell umlauts as pairs
  // (Ä -> AE) when rewriting.
  static bool UmlautPairsFor(LCID locale);
  // The letter for an accented Windows-1252 code 192..255; 0 for any other code.
  static WCHAR AccentLetter(int code);
  // The kIdentifier rewrite of a text; the selection moves along with the characters it bounds.
  static CString Rewrite(const CString& text, bool umlautPairs, int& selStart, int& selEnd);

 protected:
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg BOOL OnUpdate();
  DECLARE_MESSAGE_MAP()

 private:
  int m_nMode = kNoAccents;
  bool m_bUmlautPairs = false;
};
