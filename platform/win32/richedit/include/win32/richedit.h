// The rich edit control: class names, EM_* messages, EN_* notifications and the records they
// carry (character and paragraph formats, ranges, streams). Text positions count a paragraph
// break as one character ('\r'). Formats come in the ANSI and the wide layout; the control tells
// them apart by cbSize.
#pragma once

#include "win32/edit.h"
#include "win32/types.h"
#include "win32/windef.h"
#include "win32/winuser.h"

inline constexpr const char16_t* RICHEDIT_CLASSW = u"RichEdit20W";
inline constexpr const char* RICHEDIT_CLASSA = "RichEdit20A";
inline constexpr const char16_t* MSFTEDIT_CLASS = u"RICHEDIT50W";
#define RICHEDIT_CLASS RICHEDIT_CLASSW

// Messages (WM_USER based).
inline constexpr UINT EM_CANPASTE = 0x0400 + 50, EM_DISPLAYBAND = 0x0400 + 51,
                      EM_EXGETSEL = 0x0400 + 52, EM_EXLIMITTEXT = 0x0400 + 53,
                      EM_EXLINEFROMCHAR = 0x0400 + 54, EM_EXSETSEL = 0x0400 + 55,
                      EM_FINDTEXT = 0x0400 + 56, EM_FORMATRANGE = 0x0400 + 57,
                      EM_GETCHARFORMAT = 0x0400 + 58, EM_GETEVENTMASK = 0x0400 + 59,
                      EM_GETOLEINTERFACE = 0x0400 + 60, EM_GETPARAFORMAT = 0x0400 + 61,
                      EM_GETSELTEXT = 0x0400 + 62, EM_HIDESELECTION = 0x0400 + 63,
                      EM_PASTESPECIAL = 0x0400 + 64, EM_REQUESTRESIZE = 0x0400 + 65,
                      EM_SELECTIONTYPE = 0x0400 + 66, EM_SETBKGNDCOLOR = 0x0400 + 67,
                      EM_SETCHARFORMAT = 0x0400 + 68, EM_SETEVENTMASK = 0x0400 + 69,
                      EM_SETOLECALLBACK = 0x0400 + 70, EM_SETPARAFORMAT = 0x0400 + 71,
                      EM_SETTARGETDEVICE = 0x0400 + 72, EM_STREAMIN = 0x0400 + 73,
                      EM_STREAMOUT = 0x0400 + 74, EM_GETTEXTRANGE = 0x0400 + 75,
                      EM_FINDWORDBREAK = 0x0400 + 76, EM_SETOPTIONS = 0x0400 + 77,
                      EM_GETOPTIONS = 0x0400 + 78, EM_FINDTEXTEX = 0x0400 + 79,
                      EM_SETUNDOLIMIT = 0x0400 + 82, EM_REDO = 0x0400 + 84,
                      EM_CANREDO = 0x0400 + 85, EM_STOPGROUPTYPING = 0x0400 + 88,
                      EM_AUTOURLDETECT = 0x0400 + 91, EM_GETAUTOURLDETECT = 0x0400 + 92,
                      EM_GETTEXTEX = 0x0400 + 94, EM_GETTEXTLENGTHEX = 0x0400 + 95,
                      EM_SETTEXTEX = 0x0400 + 97, EM_FINDTEXTW = 0x0400 + 123,
                      EM_FINDTEXTEXW = 0x0400 + 124, EM_GETZOOM = 0x0400 + 224,
                      EM_SETZOOM = 0x0400 + 225;

// Notifications: EN_CHANGE comes as WM_COMMAND (win32/edit.h), these as WM_NOTIFY.
inline constexpr UINT EN_MSGFILTER = 0x0700, EN_REQUESTRESIZE = 0x0701, EN_SELCHANGE = 0x0702,
                      EN_DROPFILES = 0x0703, EN_PROTECTED = 0x0704, EN_SAVECLIPBOARD = 0x0708,
                      EN_LINK = 0x070B;

// Event mask (EM_SETEVENTMASK).
inline constexpr DWORD ENM_NONE = 0, ENM_CHANGE = 0x00000001, ENM_UPDATE = 0x00000002,
                       ENM_SCROLL = 0x00000004, ENM_SCROLLEVENTS = 0x00000008,
                       ENM_KEYEVENTS = 0x00010000, ENM_MOUSEEVENTS = 0x00020000,
                       ENM_REQUESTRESIZE = 0x00040000, ENM_SELCHANGE = 0x00080000,
                       ENM_DROPFILES = 0x00100000, ENM_PROTECTED = 0x00200000,
                       ENM_LINK = 0x04000000;

// Options (EM_SETOPTIONS / EM_GETOPTIONS) and how they combine.
inline constexpr DWORD ECO_AUTOWORDSELECTION = 0x00000001, ECO_AUTOVSCROLL = 0x00000040,
                       ECO_AUTOHSCROLL = 0x00000080, ECO_NOHIDESEL = 0x00000100,
                       ECO_READONLY = 0x00000800, ECO_WANTRETURN = 0x00001000,
                       ECO_SAVESEL = 0x00008000, ECO_SELECTIONBAR = 0x01000000;
inline constexpr WPARAM ECOOP_SET = 1, ECOOP_OR = 2, ECOOP_AND = 3, ECOOP_XOR = 4;

// Character format masks and effects.
inline constexpr DWORD CFM_BOLD = 0x00000001, CFM_ITALIC = 0x00000002, CFM_UNDERLINE = 0x00000004,
                       CFM_STRIKEOUT = 0x00000008, CFM_PROTECTED = 0x00000010, CFM_LINK = 0x00000020,
                       CFM_HIDDEN = 0x00000100, CFM_SUBSCRIPT = 0x00030000,
                       CFM_SUPERSCRIPT = 0x00030000, CFM_WEIGHT = 0x00400000,
                       CFM_BACKCOLOR = 0x04000000, CFM_CHARSET = 0x08000000, CFM_OFFSET = 0x10000000,
                       CFM_FACE = 0x20000000, CFM_COLOR = 0x40000000, CFM_SIZE = 0x80000000;
inline constexpr DWORD CFM_EFFECTS = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_COLOR | CFM_STRIKEOUT |
                                     CFM_PROTECTED | CFM_LINK;
inline constexpr DWORD CFM_ALL = CFM_EFFECTS | CFM_SIZE | CFM_FACE | CFM_OFFSET | CFM_CHARSET;
inline constexpr DWORD CFE_BOLD = 0x00000001, CFE_ITALIC = 0x00000002, CFE_UNDERLINE = 0x00000004,
                       CFE_STRIKEOUT = 0x00000008, CFE_PROTECTED = 0x00000010, CFE_LINK = 0x00000020,
                       CFE_HIDDEN = 0x00000100, CFE_SUBSCRIPT = 0x00010000,
                       CFE_SUPERSCRIPT = 0x00020000, CFE_AUTOBACKCOLOR = 0x04000000,
                       CFE_AUTOCOLOR = 0x40000000;
inline constexpr int LF_FACESIZE_RE = 32;

// EM_SETCHARFORMAT targets (wParam).
inline constexpr WPARAM SCF_DEFAULT = 0x0000, SCF_SELECTION = 0x0001, SCF_WORD = 0x0002,
                        SCF_ALL = 0x0004, SCF_USEUIRULES = 0x0008;

// Paragraph format masks and values.
inline constexpr DWORD PFM_STARTINDENT = 0x00000001, PFM_RIGHTINDENT = 0x00000002,
                       PFM_OFFSET = 0x00000004, PFM_ALIGNMENT = 0x00000008, PFM_TABSTOPS = 0x00000010,
                       PFM_NUMBERING = 0x00000020, PFM_SPACEBEFORE = 0x00000040,
                       PFM_SPACEAFTER = 0x00000080, PFM_LINESPACING = 0x00000100,
                       PFM_NUMBERINGSTYLE = 0x00002000, PFM_NUMBERINGTAB = 0x00004000,
                       PFM_NUMBERINGSTART = 0x00008000, PFM_OFFSETINDENT = 0x80000000;
inline constexpr DWORD PFM_ALL = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT |
                                 PFM_TABSTOPS | PFM_NUMBERING | PFM_OFFSETINDENT;
inline constexpr WORD PFN_BULLET = 1, PFN_ARABIC = 2, PFN_LCLETTER = 3, PFN_UCLETTER = 4,
                      PFN_LCROMAN = 5, PFN_UCROMAN = 6;
inline constexpr WORD PFA_LEFT = 1, PFA_RIGHT = 2, PFA_CENTER = 3, PFA_JUSTIFY = 4;
inline constexpr int MAX_TAB_STOPS = 32;

// Stream formats (EM_STREAMIN / EM_STREAMOUT wParam).
inline constexpr WPARAM SF_TEXT = 0x0001, SF_RTF = 0x0002, SF_RTFNOOBJS = 0x0003,
                        SF_TEXTIZED = 0x0004, SF_UNICODE = 0x0010, SF_USECODEPAGE = 0x0020,
                        SFF_PLAINRTF = 0x4000, SFF_SELECTION = 0x8000;

// EM_GETTEXTLENGTHEX, EM_GETTEXTEX and EM_SETTEXTEX flags.
inline constexpr DWORD GTL_DEFAULT = 0, GTL_USECRLF = 1, GTL_PRECISE = 2, GTL_CLOSE = 4,
                       GTL_NUMCHARS = 8, GTL_NUMBYTES = 16;
inline constexpr DWORD GT_DEFAULT = 0, GT_USECRLF = 1, GT_SELECTION = 2;
inline constexpr DWORD ST_DEFAULT = 0, ST_KEEPUNDO = 1, ST_SELECTION = 2;

// EM_SELECTIONTYPE.
inline constexpr WORD SEL_EMPTY = 0x0000, SEL_TEXT = 0x0001, SEL_OBJECT = 0x0002,
                      SEL_MULTICHAR = 0x0004, SEL_MULTIOBJECT = 0x0008;

// Find flags (wParam of EM_FINDTEXT*), as the find dialog's.
#ifndef VELDRA_FIND_DIRECTION_FLAGS
#define VELDRA_FIND_DIRECTION_FLAGS
inline constexpr WPARAM FR_DOWN = 0x00000001, FR_WHOLEWORD = 0x00000002, FR_MATCHCASE = 0x00000004;
#endif

typedef struct _charrange {
  LONG cpMin;
  LONG cpMax;
} CHARRANGE;

typedef struct _charformatw {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;  // twips
  LONG yOffset;  // twips, positive raises
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  WCHAR szFaceName[LF_FACESIZE_RE];
} CHARFORMATW;

typedef struct _charformata {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char szFaceName[LF_FACESIZE_RE];
} CHARFORMATA;

typedef struct _charformat2w {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  WCHAR szFaceName[LF_FACESIZE_RE];
  WORD wWeight;
  SHORT sSpacing;
  COLORREF crBackColor;
  LCID lcid;
  DWORD dwReserved;
  SHORT sStyle;
  WORD wKerning;
  BYTE bUnderlineType;
  BYTE bAnimation;
  BYTE bRevAuthor;
  BYTE bReserved1;
} CHARFORMAT2W;

typedef struct _charformat2a {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char szFaceName[LF_FACESIZE_RE];
  WORD wWeight;
  SHORT sSpacing;
  COLORREF crBackColor;
  LCID lcid;
  DWORD dwReserved;
  SHORT sStyle;
  WORD wKerning;
  BYTE bUnderlineType;
  BYTE bAnimation;
  BYTE bRevAuthor;
  BYTE bReserved1;
} CHARFORMAT2A;

static_assert(sizeof(CHARFORMATA) == 60 && sizeof(CHARFORMATW) == 92);
static_assert(sizeof(CHARFORMAT2A) == 84 && sizeof(CHARFORMAT2W) == 116);
using CHARFORMAT = CHARFORMATW;
using CHARFORMAT2 = CHARFORMAT2W;

typedef struct _paraformat {
  UINT cbSize;
  DWORD dwMask;
  WORD wNumbering;
  WORD wEffects;
  LONG dxStartIndent;  // twips; the first line's indent
  LONG dxRightIndent;
  LONG dxOffset;  // the other lines' indent relative to the first
  WORD wAlignment;
  SHORT cTabCount;
  LONG rgxTabs[MAX_TAB_STOPS];
} PARAFORMAT;

typedef struct _paraformat2 {
  UINT cbSize;
  DWORD dwMask;
  WORD wNumbering;
  WORD wEffects;
  LONG dxStartIndent;
  LONG dxRightIndent;
  LONG dxOffset;
  WORD wAlignment;
  SHORT cTabCount;
  LONG rgxTabs[MAX_TAB_STOPS];
  LONG dySpaceBefore;
  LONG dySpaceAfter;
  LONG dyLineSpacing;
  SHORT sStyle;
  BYTE bLineSpacingRule;
  BYTE bOutlineLevel;
  WORD wShadingWeight;
  WORD wShadingStyle;
  WORD wNumberingStart;
  WORD wNumberingStyle;
  WORD wNumberingTab;
  WORD wBorderSpace;
  WORD wBorderWidth;
  WORD wBorders;
} PARAFORMAT2;

static_assert(sizeof(PARAFORMAT) == 156 && sizeof(PARAFORMAT2) == 188);

typedef struct _textrangew {
  CHARRANGE chrg;
  LPWSTR lpstrText;
} TEXTRANGEW;

typedef struct _textrangea {
  CHARRANGE chrg;
  LPSTR lpstrText;
} TEXTRANGEA;

typedef struct _findtextw {
  CHARRANGE chrg;
  LPCWSTR lpstrText;
} FINDTEXTW;

typedef struct _findtexta {
  CHARRANGE chrg;
  LPCSTR lpstrText;
} FINDTEXTA;

typedef struct _findtextexw {
  CHARRANGE chrg;
  LPCWSTR lpstrText;
  CHARRANGE chrgText;
} FINDTEXTEXW;

typedef struct _findtextexa {
  CHARRANGE chrg;
  LPCSTR lpstrText;
  CHARRANGE chrgText;
} FINDTEXTEXA;

// EM_FORMATRANGE: lays out chrg of the text in rc (twips, on the page rcPage) for hdc; wParam
// TRUE also draws it. Returns the first character of what did not fit (the next page's start)
// and sets rc.bottom to the bottom of what was laid out. A null lParam releases what the control
// keeps for the device. hdcTarget may be null (hdc).
typedef struct _formatrange {
  HDC hdc;
  HDC hdcTarget;
  RECT rc;
  RECT rcPage;
  CHARRANGE chrg;
} FORMATRANGE;

// The control calls pfnCallback until it returns non-zero (an error, kept in dwError) or, when
// reading, reports 0 bytes.
typedef DWORD(CALLBACK* EDITSTREAMCALLBACK)(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);
typedef struct _editstream {
  DWORD_PTR dwCookie;
  DWORD dwError;
  EDITSTREAMCALLBACK pfnCallback;
} EDITSTREAM;

typedef struct _gettextlengthex {
  DWORD flags;
  UINT codepage;
} GETTEXTLENGTHEX;

typedef struct _gettextex {
  DWORD cb;
  DWORD flags;
  UINT codepage;
  LPCSTR lpDefaultChar;
  LPBOOL lpUsedDefChar;
} GETTEXTEX;

typedef struct _settextex {
  DWORD flags;
  UINT codepage;
} SETTEXTEX;

// WM_NOTIFY records.
typedef struct _enlink {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  CHARRANGE chrg;
} ENLINK;

typedef struct _enprotected {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  CHARRANGE chrg;
} ENPROTECTED;

typedef struct _reqresize {
  NMHDR nmhdr;
  RECT rc;
} REQRESIZE;

typedef struct _selchange {
  NMHDR nmhdr;
  CHARRANGE chrg;
  WORD seltyp;
} SELCHANGE;

typedef struct _msgfilter {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
} MSGFILTER;

namespace win32 {

// Registers "RichEdit20W", "RichEdit20A" (the same control: window text is wide here) and
// "RICHEDIT50W", and declares the modules
// "riched20.dll" and "msftedit.dll", so that LoadLibrary of either succeeds afterwards as a
// program expects before it creates the control. Idempotent; false when registration failed.
bool InitRichEdit();

}  // namespace win32
