// Text objects of fax pages and stationery: plain texts laid out word by word in their
// rectangle, fax text frames (bars standing for the lines of the message's additional text),
// place-holder fields (caption in braces and underscore groups, with the field's key) and stamps
// (a caption over a picture frame). While stationery is rendered for the server, frames and
// fields are written as records of the field list file instead of being painted.
#pragma once

#include <string>

#include "afxgdi_.h"
#include "afxtempl.h"
#include "faxdoc/fax_object.h"
#include "win32/gdi_text.h"
#include "win32/scoped_gdi.h"

// The font a text object paints with.
class CFont2 : public CFont {};

// One entry of a text's word list with its layout (page pixels, relative to the rectangle).
struct TEXT_INFO {
  int width = 0;   // measured width (0 for a line break)
  int length = 0;  // characters of the word
  int end = 0;     // x where the word ends on its line
  int x = 0, y = 0;
  int paintX = 0, paintY = 0;  // x and y at the paint scale
  int start = 0;               // index of the word's first character in the text
  BOOL isBreak = FALSE;
  BOOL isSpace = FALSE;
};

class CDrawText : public CDrawRect {
  DECLARE_SERIAL(CDrawText)

 public:
  enum Kind : UINT { plainText = 4, faxTextFrame = 5, placeHolder = 7, stamp = 9 };
  enum : UINT { alignCentre = 1, alignRight = 2, justify = 0x10000000 };

  CDrawText();
  explicit CDrawText(const RECT& position);
  CDrawText(const RECT& position, const LOGFONTA& font, COLORREF colour, UINT formatFlags, const std::string& text,
            int kindCode, const char* fieldName = nullptr, int fieldLength = 0, LPCWSTR picturePath = nullptr);
  // An opaque text on the background colour.
  CDrawText(const RECT& position, COLORREF background, const LOGFONTA& font, COLORREF colour, UINT formatFlags,
            const std::string& text, int kindCode);

  // Kind codes 0 plain text, 1 fax text frame, 2 place-holder field, 3 stamp. A field's text is
  // its caption in braces followed by " ___" groups up to its reserved length. A stamp's picture
  // (PNG, JPEG, GIF or BMP; one that cannot be read is left out) makes the rectangle taller by
  // its height and, when the rectangle has no width, as wide as the picture.
  void InitText(const RECT& rect, const LOGFONTA& font, COLORREF colour, UINT formatFlags, const std::string& text,
                int kindCode, const char* fieldName, int fieldLength, LPCWSTR picturePath = nullptr);

  // The text split into words, spaces and line breaks; the text's length.
  int SplitWords();
  // Places the entries in lines of the rectangle's width, then aligns or justifies them.
  void LayoutWords(const RECT& rect);
  void BuildDisplayFont();

  void Serialize(CArchive& ar) override;
  UINT HoverCursorId() const override { return 13012; }
  BOOL IntersectsRect(const RECT& rect) const override;
  void Paint(CDC* dc) override;
  void SetPosition(const RECT& rect) override;
  void EditProperties() override;
  CFaxObj* Duplicate() const override;

  // The font of the height -trunc(P x 389 x factor / 144 + 0.5) for a stored height of -P.
  static LOGFONTA ScaledFont(const LOGFONTA& font, double factor);
  // The place-holder text of a field caption reserving `fieldLength` characters.
  static std::string PlaceHolderText(const std::string& caption, int fieldLength);

  // The longest text an archive record may hold.
  static constexpr DWORD kMaxTextLength = 1u << 20;

  LOGFONTA font{};
  UINT formatFlags = 0;
  std::string text;  // code page 1252
  CFont2 displayFont;
  char fieldName[20] = {};
  CArray<TEXT_INFO, const TEXT_INFO&> words;
  BOOL opaque = FALSE;
  win32::ScopedGdiObject picture;  // a stamp's picture (a bitmap); none when empty
  SIZE pictureSize{0, 0};

  // The fonts and colour new texts take; set by the text dialog.
  static LOGFONTA lastTextFont, lastFrameFont;
  static COLORREF lastTextColour;

 private:
  void PaintFrameBars(HDC dc, const RECT& scaled, double sx, double sy);
  // The largest line offset painted.
  int PaintWords(HDC dc, const RECT& scaled, double sx, double sy);
  void PaintPicture(HDC dc, RECT box, bool hasText, int lastLine);
  // The field list record of a frame or field, when the view is rendering for the server.
  bool ExportField(const RECT& scaled);
};
