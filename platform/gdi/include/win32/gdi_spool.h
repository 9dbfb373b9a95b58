// The seam between printer device contexts and a print spooler. Without a spooler a printer DC
// writes its PDF straight to the document's output (gdi_print.h); a spooler that fills the seam
// receives each document as a job: StartDoc asks it for the job and the file to write, EndPage
// reports the pages, EndDoc and every way a document ends (AbortDoc, an abort procedure, the DC
// deleted) close the job. The printer list functions of gdi_print.h then answer through it too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/gdi_print.h"

namespace win32::gdi {

// The paper and resolution of a printer: tenths of a millimetre and dots per inch.
struct PrinterPaper {
  long width = 2100, length = 2970;
  int dpi = 300;
  std::u16string directory;  // where documents without an output file go ("" the temporary folder)
};

struct PrintSpoolerSeam {
  // A printer the registry does not list (a queue of another back end): its paper, or false.
  std::function<bool(const std::u16string& printer, PrinterPaper& paper)> findPrinter;
  // StartDoc: a new job of `printer`; answers its id (> 0) and the file the DC writes the PDF to,
  // or 0 with the last error set. `devmode` is the DC's (null for the printer's defaults).
  std::function<int(const std::u16string& printer, const DOCINFOW& doc, const DEVMODEW* devmode,
                    std::string& pdfPath)> startJob;
  // After each finished page, with the count so far.
  std::function<void(int job, int pages)> pageDone;
  // The end of a job: `completed` when EndDoc finished the PDF (the file is complete under its
  // name), otherwise the job is cancelled and the file is gone. False: the job failed (last error).
  std::function<bool(int job, int pages, bool completed)> endJob;
  // The printer list of the spooler, behind EnumPrintersW, GetDefaultPrinterW, SetDefaultPrinterW.
  std::function<BOOL(DWORD flags, LPWSTR name, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed,
                     LPDWORD returned)> enumPrinters;
  std::function<BOOL(LPWSTR buf, LPDWORD cch)> getDefaultPrinter;
  std::function<BOOL(LPCWSTR name)> setDefaultPrinter;
};

// Installs the spooler (an empty seam restores the direct PDF output).
void SetPrintSpoolerSeam(PrintSpoolerSeam seam);

// The printers of the registry, in key order; a machine without any gets the "PDF" printer,
// made the default. The printers key is HKLM kPrintersKey.
inline constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
std::vector<std::u16string> RegistryPrinterNames();
// A registry printer's paper; false when the registry does not list `name`.
bool RegistryPrinterPaper(const std::u16string& name, PrinterPaper& paper);
// The default printer: the "Device" value's name (up to the first comma), "" when none.
std::u16string DefaultPrinterName();
// Writes "Device" as "<name>,winspool,<port>".
bool WriteDefaultPrinter(const std::u16string& name, const std::u16string& port);

// A document name as a file name of the printer's directory: no folders or control characters,
// at most 200 bytes, ".pdf" appended.
std::string DocumentFileName(const std::u16string& doc);

// Paper of a DEVMODE applied to `paper` (size, explicit width and length, resolution,
// orientation); the copies are the spooler's.
void ApplyDevMode(const DEVMODEW& dm, PrinterPaper& paper);
// Size of a DMPAPER_* in tenths of a millimetre; false for an unknown one.
bool PaperSizeOf(short paper, long& width, long& length);

}  // namespace win32::gdi
