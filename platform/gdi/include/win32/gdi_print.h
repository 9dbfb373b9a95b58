// Printing: printer device contexts that write PDF through cairo, print jobs
// (StartDoc/StartPage/EndPage/EndDoc), and the printer list.
//
// Printers live in the registry under HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Control\Print\Printers\<name>" with the values "Port",
// "PaperWidth" and "PaperLength" (tenths of a millimetre, default A4), "Resolution" (dots per
// inch, default 300) and "Directory" (where documents go that name no output file; default the
// temporary directory). The default printer is "Device" ("<name>,winspool,<port>") under
// HKEY_CURRENT_USER "Software\Microsoft\Windows NT\CurrentVersion\Windows". When no printer is
// listed, a "PDF" printer is installed and made the default.
#pragma once

#include "win32/windef.h"

// Codes of the printing functions.
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;

inline constexpr int CCHDEVICENAME = 32, CCHFORMNAME = 32;
inline constexpr DWORD DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4,
                       DM_PAPERWIDTH = 0x8, DM_COPIES = 0x100, DM_YRESOLUTION = 0x2000,
                       DM_PRINTQUALITY = 0x400;
inline constexpr short DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
inline constexpr short DMPAPER_LETTER = 1, DMPAPER_LEGAL = 5, DMPAPER_A3 = 8, DMPAPER_A4 = 9,
                       DMPAPER_A5 = 11;

typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  short dmOrientation;
  short dmPaperSize;
  short dmPaperLength;  // tenths of a millimetre
  short dmPaperWidth;
  short dmScale;
  short dmCopies;
  short dmDefaultSource;
  short dmPrintQuality;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmNup;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;
using DEVMODE = DEVMODEW;

typedef struct _DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;  // a file name, or null for the printer's directory
  LPCWSTR lpszDatatype;
  DWORD fwType;
} DOCINFOW, *LPDOCINFOW;
using DOCINFO = DOCINFOW;

// Returns a job id > 0, or <= 0 on failure (the output file cannot be created).
int StartDocW(HDC hdc, const DOCINFOW* lpdi);
inline int StartDoc(HDC hdc, const DOCINFOW* lpdi) { return StartDocW(hdc, lpdi); }
int StartPage(HDC hdc);
int EndPage(HDC hdc);
// Finishes the PDF: it appears under its name only now, complete.
int EndDoc(HDC hdc);
// Drops the job: no file is left.
int AbortDoc(HDC hdc);

typedef struct _PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
} PRINTER_INFO_1W;

typedef struct _PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
} PRINTER_INFO_4W;

inline constexpr DWORD PRINTER_ENUM_DEFAULT = 0x1, PRINTER_ENUM_LOCAL = 0x2,
                       PRINTER_ENUM_CONNECTIONS = 0x4, PRINTER_ENUM_ICON8 = 0x00800000,
                       PRINTER_ATTRIBUTE_DEFAULT = 0x4, PRINTER_ATTRIBUTE_LOCAL = 0x40;

// Levels 1 and 4. With pPrinterEnum null or cbBuf too small: FALSE, ERROR_INSUFFICIENT_BUFFER
// and the size in *pcbNeeded.
BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned);
BOOL GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer);
BOOL SetDefaultPrinterW(LPCWSTR pszPrinter);

// More of the DEVMODE: colour, paper source, scale and duplex.
inline constexpr DWORD DM_SCALE = 0x10, DM_DEFAULTSOURCE = 0x200, DM_COLOR = 0x800, DM_DUPLEX = 0x1000;
inline constexpr short DMCOLOR_MONOCHROME = 1, DMCOLOR_COLOR = 2;
inline constexpr short DMBIN_UPPER = 1, DMBIN_LOWER = 2, DMBIN_MANUAL = 4, DMBIN_AUTO = 7;

inline constexpr DWORD ERROR_PRINT_CANCELLED = 63;

// Results of the page and document functions.
inline constexpr int SP_ERROR = -1, SP_APPABORT = -2, SP_USERABORT = -3, SP_OUTOFDISK = -4,
                     SP_OUTOFMEMORY = -5;

// The abort procedure of a printer DC: EndPage calls it after each page with code 0; FALSE
// cancels the job (the document is dropped and EndPage answers SP_APPABORT).
typedef BOOL (*ABORTPROC)(HDC hdc, int code);
int SetAbortProc(HDC hdc, ABORTPROC proc);

// New paper settings from a DEVMODE, between pages (the next page gets them); inside a page,
// null with ERROR_INVALID_PARAMETER.
HDC ResetDCW(HDC hdc, const DEVMODEW* dm);
inline HDC ResetDC(HDC hdc, const DEVMODEW* dm) { return ResetDCW(hdc, dm); }
