// The common dialogs: open and save file names, colours, fonts and printers. Each is a modal
// dialog of the window system (class "#32770") built from an in-memory template, so a test
// script answers it like any other dialog, through the controls listed below. Files are reached
// through the file functions (Windows paths); the current directory is never changed.
//
// File dialog (caption lpstrTitle, else "Open" / "Save As"):
//   stc4 "Look &in:", cmb2 the folder and its ancestors (choosing one opens it),
//   lst1 the folders (shown as "[name]") and the files of the chosen type in the folder
//        (a double-click opens a folder or chooses a file; a selection fills edt1),
//   stc3 "File &name:", edt1 the name (a folder or a path typed here and confirmed opens it; a
//        name with * or ? becomes the list's pattern; with OFN_ALLOWMULTISELECT several names
//        may be given in double quotes), stc2 "Files of &type:", cmb1 the filter entries,
//   chx1 "Open as &read-only" (absent with OFN_HIDEREADONLY), IDOK "&Open" / "&Save", IDCANCEL.
//   Refusals are message boxes (MB_OK | MB_ICONWARNING) and the dialog stays:
//     must exist:    "<name>\nFile not found.\nCheck the file name and try again."
//     path:          "<name>\nPath does not exist.\nCheck the path and try again."
//     bad name:      "<name>\nThe file name is not valid."
//   The overwrite prompt (MB_YESNO | MB_ICONWARNING, No keeps the dialog):
//                    "<name> already exists.\nDo you want to replace it?"
//   A hook (OFN_ENABLEHOOK, explorer style) runs in a child dialog of the file dialog: it gets
//   WM_INITDIALOG with the OPENFILENAMEW and the CDN_* notifications (WM_NOTIFY, OFNOTIFYW,
//   hwndFrom = the file dialog); its parent answers the CDM_* messages. CDN_FILEOK refused by a
//   nonzero result keeps the dialog open.
//
// Colour dialog ("Color"): COLOR_RED/GREEN/BLUE edits (0..255), COLOR_ADD adds the colour to
//   the custom colours, COLOR_CUSTOM1 + i (i < 16) picks custom colour i; IDOK, IDCANCEL.
// Font dialog ("Font"): cmb1 face, cmb2 style ("Regular", "Italic", "Bold", "Bold Italic"),
//   cmb3 size in points, chx1 "Stri&keout", chx2 "&Underline" (both with CF_EFFECTS), cmb4
//   colour (CF_EFFECTS); IDOK, IDCANCEL.
// Print dialog ("Print", "Print Setup" with PD_PRINTSETUP): cmb4 printer, rad1 "&All",
//   rad2 "Selectio&n", rad3 "&Pages", edt1 from, edt2 to, edt3 copies, chx1 "Print to fi&le",
//   chx2 "C&ollate"; IDOK, IDCANCEL.
// Find and Replace ("Find", "Replace"; modeless): edt1 "Fi&nd what:", edt2 "Re&place with:"
//   (Replace), chx1 "Match &whole word only", chx2 "Match &case", rad1 "&Up", rad2 "&Down"
//   (Find), IDOK "&Find Next", psh1 "&Replace", psh2 "Replace &All", IDCANCEL "Cancel".
#pragma once

#include "win32/gdi_print.h"
#include "win32/gdi_text.h"
#include "win32/globalmem.h"
#include "win32/winuser.h"

// ---- Control ids of the dialogs.
inline constexpr int chx1 = 0x410, chx2 = 0x411;
inline constexpr int rad1 = 0x420, rad2 = 0x421, rad3 = 0x422;
inline constexpr int stc1 = 0x440, stc2 = 0x441, stc3 = 0x442, stc4 = 0x443;
inline constexpr int lst1 = 0x460;
inline constexpr int psh1 = 0x400, psh2 = 0x401;
inline constexpr int cmb1 = 0x470, cmb2 = 0x471, cmb3 = 0x472, cmb4 = 0x473;
inline constexpr int edt1 = 0x480, edt2 = 0x481, edt3 = 0x482;
inline constexpr int COLOR_RED = 706, COLOR_GREEN = 707, COLOR_BLUE = 708, COLOR_ADD = 712,
                     COLOR_CUSTOM1 = 721;

// ---- Extended errors (CommDlgExtendedError).
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001, CDERR_INITIALIZATION = 0x0002,
                       CDERR_NOTEMPLATE = 0x0003, CDERR_NOHINSTANCE = 0x0004,
                       CDERR_MEMALLOCFAILURE = 0x0009, CDERR_MEMLOCKFAILURE = 0x000A,
                       CDERR_NOHOOK = 0x000B, CDERR_DIALOGFAILURE = 0xFFFF;
inline constexpr DWORD PDERR_SETUPFAILURE = 0x1001, PDERR_PARSEFAILURE = 0x1002,
                       PDERR_RETDEFFAILURE = 0x1003, PDERR_LOADDRVFAILURE = 0x1004,
                       PDERR_GETDEVMODEFAIL = 0x1005, PDERR_INITFAILURE = 0x1006,
                       PDERR_NODEVICES = 0x1007, PDERR_NODEFAULTPRN = 0x1008,
                       PDERR_DNDMMISMATCH = 0x1009, PDERR_CREATEICFAILURE = 0x100A,
                       PDERR_PRINTERNOTFOUND = 0x100B, PDERR_DEFAULTDIFFERENT = 0x100C;
inline constexpr DWORD CFERR_NOFONTS = 0x2001, CFERR_MAXLESSTHANMIN = 0x2002;
inline constexpr DWORD FNERR_SUBCLASSFAILURE = 0x3001, FNERR_INVALIDFILENAME = 0x3002,
                       FNERR_BUFFERTOOSMALL = 0x3003;

// The error of the last common dialog call of this thread; 0 after OK or Cancel.
DWORD CommDlgExtendedError();

// ---- File names.
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;  // pairs "description\0patterns\0" ending with "\0"
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based, in and out
  LPWSTR lpstrFile;    // initial name in, result out
  DWORD nMaxFile;      // characters
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;
using OPENFILENAME = OPENFILENAMEW;
using LPOPENFILENAME = LPOPENFILENAMEW;

inline constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4,
                       OFN_NOCHANGEDIR = 0x8, OFN_SHOWHELP = 0x10, OFN_ENABLEHOOK = 0x20,
                       OFN_ENABLETEMPLATE = 0x40, OFN_ENABLETEMPLATEHANDLE = 0x80,
                       OFN_NOVALIDATE = 0x100, OFN_ALLOWMULTISELECT = 0x200,
                       OFN_EXTENSIONDIFFERENT = 0x400, OFN_PATHMUSTEXIST = 0x800,
                       OFN_FILEMUSTEXIST = 0x1000, OFN_CREATEPROMPT = 0x2000,
                       OFN_SHAREAWARE = 0x4000, OFN_NOREADONLYRETURN = 0x8000,
                       OFN_NOTESTFILECREATE = 0x10000, OFN_NONETWORKBUTTON = 0x20000,
                       OFN_EXPLORER = 0x80000, OFN_NODEREFERENCELINKS = 0x100000,
                       OFN_LONGNAMES = 0x200000, OFN_ENABLESIZING = 0x800000,
                       OFN_DONTADDTORECENT = 0x2000000, OFN_FORCESHOWHIDDEN = 0x10000000;

typedef struct _OFNOTIFYW {
  NMHDR hdr;
  LPOPENFILENAMEW lpOFN;
  LPWSTR pszFile;
} OFNOTIFYW, *LPOFNOTIFYW;
using OFNOTIFY = OFNOTIFYW;

inline constexpr UINT CDN_FIRST = 0u - 601u;
inline constexpr UINT CDN_INITDONE = CDN_FIRST, CDN_SELCHANGE = CDN_FIRST - 1,
                      CDN_FOLDERCHANGE = CDN_FIRST - 2, CDN_SHAREVIOLATION = CDN_FIRST - 3,
                      CDN_HELP = CDN_FIRST - 4, CDN_FILEOK = CDN_FIRST - 5,
                      CDN_TYPECHANGE = CDN_FIRST - 6;

// Sent to the file dialog (the hook's parent). The GET messages take the buffer's size in
// characters (wParam) and the buffer (lParam) and return the characters needed with the
// terminator, or a negative number on failure.
inline constexpr UINT CDM_FIRST = WM_USER + 100;
inline constexpr UINT CDM_GETSPEC = CDM_FIRST, CDM_GETFILEPATH = CDM_FIRST + 1,
                      CDM_GETFOLDERPATH = CDM_FIRST + 2, CDM_SETCONTROLTEXT = CDM_FIRST + 4,
                      CDM_HIDECONTROL = CDM_FIRST + 5, CDM_SETDEFEXT = CDM_FIRST + 6;

// TRUE with the name in lpstrFile; FALSE on Cancel (CommDlgExtendedError 0) or an error. A
// buffer too small for the result gives FNERR_BUFFERTOOSMALL with the characters needed in the
// first character of lpstrFile. With OFN_ALLOWMULTISELECT and several files the result is
// "folder\0name1\0name2\0\0" and nFileOffset is the offset of name1.
BOOL GetOpenFileNameW(LPOPENFILENAMEW lpofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW lpofn);
inline BOOL GetOpenFileName(LPOPENFILENAMEW o) { return GetOpenFileNameW(o); }
inline BOOL GetSaveFileName(LPOPENFILENAMEW o) { return GetSaveFileNameW(o); }

// ---- Colours.
typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagCHOOSECOLORW {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;  // 16 entries, in and out
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
} CHOOSECOLORW, *LPCHOOSECOLORW;
using CHOOSECOLOR = CHOOSECOLORW;

inline constexpr DWORD CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2, CC_PREVENTFULLOPEN = 0x4,
                       CC_SHOWHELP = 0x8, CC_ENABLEHOOK = 0x10, CC_ENABLETEMPLATE = 0x20,
                       CC_SOLIDCOLOR = 0x80, CC_ANYCOLOR = 0x100;

BOOL ChooseColorW(LPCHOOSECOLORW lpcc);
inline BOOL ChooseColor(LPCHOOSECOLORW c) { return ChooseColorW(c); }

// ---- Fonts.
typedef UINT_PTR(CALLBACK* LPCFHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagCHOOSEFONTW {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;  // the printer's, with CF_PRINTERFONTS
  LPLOGFONTW lpLogFont;
  INT iPointSize;  // tenths of a point, out
  DWORD Flags;
  COLORREF rgbColors;
  LPARAM lCustData;
  LPCFHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  HINSTANCE hInstance;
  LPWSTR lpszStyle;
  WORD nFontType;
  WORD ___MISSING_ALIGNMENT__;
  INT nSizeMin;
  INT nSizeMax;
} CHOOSEFONTW, *LPCHOOSEFONTW;
using CHOOSEFONT = CHOOSEFONTW;

inline constexpr DWORD CF_SCREENFONTS = 0x1, CF_PRINTERFONTS = 0x2, CF_BOTH = 0x3,
                       CF_SHOWHELP = 0x4, CF_ENABLEHOOK = 0x8, CF_ENABLETEMPLATE = 0x10,
                       CF_INITTOLOGFONTSTRUCT = 0x40, CF_USESTYLE = 0x80, CF_EFFECTS = 0x100,
                       CF_APPLY = 0x200, CF_LIMITSIZE = 0x2000, CF_NOSIMULATIONS = 0x1000,
                       CF_FIXEDPITCHONLY = 0x4000, CF_FORCEFONTEXIST = 0x10000,
                       CF_SCALABLEONLY = 0x20000, CF_TTONLY = 0x40000, CF_NOFACESEL = 0x80000,
                       CF_NOSTYLESEL = 0x100000, CF_NOSIZESEL = 0x200000,
                       CF_NOVERTFONTS = 0x1000000;
inline constexpr WORD BOLD_FONTTYPE = 0x100, ITALIC_FONTTYPE = 0x200, REGULAR_FONTTYPE = 0x400,
                      SCREEN_FONTTYPE = 0x2000, PRINTER_FONTTYPE = 0x4000,
                      SIMULATED_FONTTYPE = 0x8000;

BOOL ChooseFontW(LPCHOOSEFONTW lpcf);
inline BOOL ChooseFont(LPCHOOSEFONTW c) { return ChooseFontW(c); }

// ---- Printers.
typedef UINT_PTR(CALLBACK* LPPRINTHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPSETUPHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

// Offsets (in characters from the block's start) of the driver, device and port names.
typedef struct tagDEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;  // DN_DEFAULTPRN when the device is the default printer
} DEVNAMES, *LPDEVNAMES;
inline constexpr WORD DN_DEFAULTPRN = 0x1;

typedef struct tagPDW {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;   // DEVMODEW, in and out (movable global memory)
  HGLOBAL hDevNames;  // DEVNAMES, in and out
  HDC hDC;            // out with PD_RETURNDC / PD_RETURNIC
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPRINTHOOKPROC lpfnPrintHook;
  LPSETUPHOOKPROC lpfnSetupHook;
  LPCWSTR lpPrintTemplateName;
  LPCWSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
} PRINTDLGW, *LPPRINTDLGW;
using PRINTDLG = PRINTDLGW;

inline constexpr DWORD PD_ALLPAGES = 0x0, PD_SELECTION = 0x1, PD_PAGENUMS = 0x2,
                       PD_NOSELECTION = 0x4, PD_NOPAGENUMS = 0x8, PD_COLLATE = 0x10,
                       PD_PRINTTOFILE = 0x20, PD_PRINTSETUP = 0x40, PD_NOWARNING = 0x80,
                       PD_RETURNDC = 0x100, PD_RETURNIC = 0x200, PD_RETURNDEFAULT = 0x400,
                       PD_SHOWHELP = 0x800, PD_ENABLEPRINTHOOK = 0x1000,
                       PD_ENABLESETUPHOOK = 0x2000, PD_USEDEVMODECOPIES = 0x40000,
                       PD_USEDEVMODECOPIESANDCOLLATE = 0x40000,
                       PD_DISABLEPRINTTOFILE = 0x80000, PD_HIDEPRINTTOFILE = 0x100000,
                       PD_NONETWORKBUTTON = 0x200000;

// TRUE with the chosen printer in hDevMode/hDevNames (new blocks when none were given; the
// given ones are rewritten in place), the range in Flags and nFromPage/nToPage, and a printer DC
// of the GDI with PD_RETURNDC. PD_RETURNDEFAULT answers the default printer without a dialog
// (both handles must then be null). A device mode and device names naming different printers
// give PDERR_DNDMMISMATCH, a printer that is not installed PDERR_PRINTERNOTFOUND, device names
// marked DN_DEFAULTPRN for a printer that is no longer the default PDERR_DEFAULTDIFFERENT.
BOOL PrintDlgW(LPPRINTDLGW lppd);
inline BOOL PrintDlg(LPPRINTDLGW p) { return PrintDlgW(p); }

// ---- Find and Replace: modeless dialogs that report each request to hwndOwner with the
// registered message FINDMSGSTRING, lParam the caller's FINDREPLACEW (Flags say what was asked:
// FR_FINDNEXT, FR_REPLACE, FR_REPLACEALL, or FR_DIALOGTERM when the dialog closes, with FR_DOWN,
// FR_MATCHCASE and FR_WHOLEWORD as the user set them; the texts are in its buffers). The
// structure must live until FR_DIALOGTERM. The owner's message loop passes the dialog's messages
// through IsDialogMessage.
inline constexpr const char16_t* FINDMSGSTRINGW = u"commdlg_FindReplace";
#define FINDMSGSTRING FINDMSGSTRINGW

typedef UINT_PTR(CALLBACK* LPFRHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagFINDREPLACEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  DWORD Flags;
  LPWSTR lpstrFindWhat;
  LPWSTR lpstrReplaceWith;
  WORD wFindWhatLen;  // characters, the terminator included
  WORD wReplaceWithLen;
  LPARAM lCustData;
  LPFRHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
} FINDREPLACEW, *LPFINDREPLACEW;
using FINDREPLACE = FINDREPLACEW;
using LPFINDREPLACE = LPFINDREPLACEW;

#ifndef VELDRA_FIND_DIRECTION_FLAGS
#define VELDRA_FIND_DIRECTION_FLAGS
// Shared with the rich edit control's EM_FINDTEXT flags.
inline constexpr WPARAM FR_DOWN = 0x00000001, FR_WHOLEWORD = 0x00000002, FR_MATCHCASE = 0x00000004;
#endif
inline constexpr DWORD FR_FINDNEXT = 0x00000008, FR_REPLACE = 0x00000010, FR_REPLACEALL = 0x00000020,
                       FR_DIALOGTERM = 0x00000040, FR_SHOWHELP = 0x00000080, FR_ENABLEHOOK = 0x00000100,
                       FR_ENABLETEMPLATE = 0x00000200, FR_NOUPDOWN = 0x00000400,
                       FR_NOMATCHCASE = 0x00000800, FR_NOWHOLEWORD = 0x00001000,
                       FR_ENABLETEMPLATEHANDLE = 0x00002000, FR_HIDEUPDOWN = 0x00004000,
                       FR_HIDEMATCHCASE = 0x00008000, FR_HIDEWHOLEWORD = 0x00010000;

// The dialog's window, or null with CommDlgExtendedError: CDERR_STRUCTSIZE, CDERR_INITIALIZATION
// (no owner window, no find buffer or a buffer shorter than 80 characters, no replace buffer
// for ReplaceText), CDERR_DIALOGFAILURE.
HWND FindTextW(LPFINDREPLACEW lpfr);
HWND ReplaceTextW(LPFINDREPLACEW lpfr);
inline HWND FindText(LPFINDREPLACEW p) { return FindTextW(p); }
inline HWND ReplaceText(LPFINDREPLACEW p) { return ReplaceTextW(p); }
