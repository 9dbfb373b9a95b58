// The fax viewer's settings record: one per process, shared by every viewer control and by the
// fax page model, kept under the key "FaxViewer" of the per-user application key. Also the
// LOGFONT form the viewer stores (the 60-byte ANSI layout, byte for byte) and the trace-log
// set-up of the viewer's control, document and view.
#pragma once

#include "afxwin.h"
#include "foundation/zyq_client.h"
#include "win32/wingdi.h"

// Text alignments of text objects.
inline constexpr int kFaxAlignLeft = 0, kFaxAlignCenter = 1, kFaxAlignRight = 2, kFaxAlignJustify = 0x10000000;

// The registry key below the application key.
inline constexpr WCHAR kFaxViewerKey[] = u"FaxViewer";

struct FaxViewerSettings {
  LOGFONTA lfText{};          // FaxTxtFnt: font of new text objects
  int nTextAlign = 0;         // alignment of new text objects (not stored)
  COLORREF crText = 0;        // FaxTxtFntCol
  CString strText;            // text last entered for a text object (not stored)
  int nPaperFormat = 0;       // 1 = A4 (1653 x 2300 pixels), other = Letter (1700 x 2200)
  CFont fontDialog;           // list font of the text dialog (empty on double-byte systems)
  int nPrintMode = 0;         // FaxPrintMode: read, never written
  int nLeftMargin = 0;        // LeftFaxMargin
  int nRightMargin = 0;       // RightFaxMargin
  COLORREF crLine = 0;        // FaxLineCol
  COLORREF crFill = 0;        // FaxFillCol
  LOGFONTA lfLogo{};          // FaxLogoFnt: font of text frames in fax logos
  int nZoomMode = 0;          // FaxZoom
  int nGrid = 0;              // FaxGrid
  int nZoomFactor = 0;        // FaxZm, percent
  CString strLastSavePath;    // lastSavePath: folder last used in a file dialog

  // Reads every stored value, writing the default of each missing one back, replaces a font
  // whose height reads 0 by the default font, and makes sure the default stamps exist. A key that
  // cannot be created leaves the fields as they are.
  void LoadSettings();
  // Writes the stored values (never FaxPrintMode); nothing when the key cannot be created.
  void SaveSettings();
};

// The process's settings record; the list font is created at the first call.
FaxViewerSettings& GetViewerSettings();

// The default font of text objects: "Courier New", height -12, weight 400, all else 0.
LOGFONTA DefaultTextLogFont();
// A LOGFONTA of the face (at most 31 characters, code page 1252), the height and the weight.
LOGFONTA MakeLogFontA(LPCWSTR face, LONG height, LONG weight);
// Conversions between the stored ANSI form and the platform's font record.
LOGFONTW LogFontFromAnsi(const LOGFONTA& a);
LOGFONTA LogFontToAnsi(const LOGFONTW& w);

// The trace file of the viewer: logPath, a backslash when it does not end in one, then
// "VantorelFaxView.log".
std::string ViewerLogFileName(const std::string& logPath);
// Selects the trace topic of the caller ("faxocx", "faxdoc" or "faxviewer") on `log`, then sets
// the process's level mask and trace file from the unified-log settings and opens the file for
// appending when logging is active.
void ConfigureViewerLog(CZyqClient& log, const char* topic);
