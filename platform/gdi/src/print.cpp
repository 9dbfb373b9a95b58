// Printer device contexts writing PDF through cairo, and the printer list in the registry.
#include <cairo-pdf.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "print_internal.h"
#include "win32/gdi_spool.h"
#include "text_internal.h"
#include "win32/gdi_print.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace win32::gdi {
namespace {

// Lets programs print by drawing into PDF files through cairo, and keeps the list of printers and
// the default one in the registry. A printer DC carries a Printer device; StartDocW opens a
// temporary file for it, StartPage and EndPage bracket the drawing of a page, and EndDoc finishes
// the file and moves it to its final name. Cancelling or destroying the device discards an
// unfinished document. A set of optional spooler callbacks can supply printers and output paths,
// take over the list and the default, and follow the progress of jobs.
const char16_t kWindowsKey[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

// Returns an empty string if the value is missing, isn't REG_SZ or doesn't fit the 1024-character
// buffer.
std::u16string QueryString(HKEY key, const char16_t* name) {
  WCHAR buf[1024];
  DWORD type = 0, size = sizeof buf;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  // The size is in bytes and may include the terminator: "PDF" stored in 8 bytes gives 4
  // characters, cut to 3 by the loop.
  size_t n = size / 2;
  while (n && buf[n - 1] == 0) --n;
  return std::u16string(buf, n);
}

// A missing value and one of another type both give the fallback.
DWORD QueryDword(HKEY key, const char16_t* name, DWORD fallback) {
  DWORD v = 0, type = 0, size = sizeof v;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return fallback;
  return v;
}

// The size is in bytes and includes the terminating null, so "PDF" is written as 8 bytes.
void SetString(HKEY key, const char16_t* name, const std::u16string& v) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), DWORD((v.size() + 1) * 2));
}

void SetDword(HKEY key, const char16_t* name, DWORD v) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Holds the one set of callbacks. A callback may be empty, so test it before calling.
PrintSpoolerSeam& Spooler() {
  static PrintSpoolerSeam seam;
  return seam;
}

// Lists the subkeys of the printers key. Reading has a side effect: with no printers present it
// creates one and makes it the default, which other functions here rely on.
std::vector<std::u16string> PrinterNames() {
  std::vector<std::u16string> names;
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(),
                      nullptr) != ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // Reset on each turn because the call replaces it with the length of the name it found.
    DWORD n = 256;
    if (RegEnumKeyExW(key.get(), i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, n);
  }
  if (names.empty()) {
    // A fresh machine gets the PDF printer, made the default.
    win32::ScopedHKey pdf;
    if (RegCreateKeyExW(key.get(), u"PDF", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, pdf.receive(), nullptr) == ERROR_SUCCESS) {
      SetString(pdf.get(), u"Port", u"PDF:");
      // Paper sizes are in tenths of a millimetre, so this is A4, 210 by 297 mm.
      SetDword(pdf.get(), u"PaperWidth", 2100);
      SetDword(pdf.get(), u"PaperLength", 2970);
      SetDword(pdf.get(), u"Resolution", 300);
      pdf.reset();
      names.push_back(u"PDF");
      WriteDefaultPrinter(u"PDF", u"PDF:");
    }
  }
  return names;
}

// The Device value has the form "PDF,winspool,PDF:", and the part before the first comma is the
// printer. Without a comma the whole value is returned, and without a value an empty string.
std::u16string DefaultPrinter() {
  win32::ScopedHKey key;
  std::u16string device;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kWindowsKey, 0, KEY_READ, key.receive()) == ERROR_SUCCESS) {
    device = QueryString(key.get(), u"Device");
    key.reset();
  }
  return device.substr(0, device.find(u','));
}

// A non-null surface means a document is open, and a non-null page means a page is open within it.
// The document and page calls test these two pointers to decide whether they are allowed, so they
// must be nulled as soon as the cairo objects are destroyed.
class Printer : public Device {
 public:
  std::u16string name;
  int dpi = 300;
  int widthPx = 0, heightPx = 0;  // the page in printer dots
  std::u16string directory;
  cairo_surface_t* surface = nullptr;
  cairo_t* page = nullptr;
  // cairo writes to partPath, and EndDoc renames it to path once the PDF is complete.
  std::string path, partPath;
  // Counts the documents started on this device and serves as the job number when there is no
  // spooler job.
  int jobs = 0;
  int spoolJob = 0;  // the spooler's job of the open document (0 without a spooler)
  // Finished pages of the current document, reset by StartDocW and reported to the spooler.
  int pages = 0;
  ABORTPROC abortProc = nullptr;
  // Meaningful only while hasDevmode is set.
  DEVMODEW devmode{};
  bool hasDevmode = false;
  // The settings last applied, which ResetDCW falls back on if the printer can no longer be found.
  PrinterPaper paper;

  void SetPaper(const PrinterPaper& pp) {
    paper = pp;
    directory = pp.directory;
    // A resolution outside 72 to 2400 is replaced by 300. This also keeps the divisions by dpi
    // elsewhere away from zero.
    dpi = pp.dpi < 72 || pp.dpi > 2400 ? 300 : pp.dpi;
    // An inch is 254 tenths of a millimetre, so A4 at 300 dpi is 2100 * 300 / 254 = 2480 dots wide
    // and 3508 long, rounded.
    widthPx = int(std::lround(pp.width * dpi / 254.0));
    heightPx = int(std::lround(pp.length * dpi / 254.0));
  }

  ~Printer() override { Abort(); }

  int Caps(int index) const override {
    switch (index) {
      case TECHNOLOGY: return DT_RASPRINTER;
      // Converts dots back to whole millimetres. The division truncates, so 2480 dots at 300 dpi
      // give 209.
      case HORZSIZE: return widthPx * 254 / (dpi * 10);
      case VERTSIZE: return heightPx * 254 / (dpi * 10);
      case HORZRES:
      case PHYSICALWIDTH: return widthPx;
      case VERTRES:
      case PHYSICALHEIGHT: return heightPx;
      case PHYSICALOFFSETX:
      case PHYSICALOFFSETY: return 0;  // a PDF page has no unprintable margin
      case LOGPIXELSX:
      case LOGPIXELSY: return dpi;
      case BITSPIXEL: return 24;
      case PLANES: return 1;
      case NUMCOLORS: return -1;
      case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
      case COLORRES: return 24;
    }
    return 0;
  }
  // Null outside StartPage and EndPage.
  cairo_t* PageContext() override { return page; }

  // Can be called repeatedly, as AbortDoc, EndPrinterDC and the destructor may follow one another:
  // the pointers are nulled, and the file removal and spooler report happen only if a document was
  // open.
  void Abort() {
    if (page) cairo_destroy(page);
    page = nullptr;
    if (surface) {
      // Finishing may still write to the file, so the file is removed after this.
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
      surface = nullptr;
      std::remove(partPath.c_str());
      EndSpoolJob(false);
    }
  }

  // Tells the spooler how the open document ended; false when it reports a failure.
  bool EndSpoolJob(bool completed) {
    // The job number is cleared before the callback runs, so a job's end is reported at most once.
    // Without a job or a callback the result is true.
    int job = spoolJob;
    spoolJob = 0;
    if (!job || !Spooler().endJob) return true;
    return Spooler().endJob(job, pages, completed);
  }
};

// The returned pointer is valid as long as keep holds the DC. Callers keep it for the whole call,
// since callbacks such as the abort procedure run in between.
Printer* PrinterOf(HDC hdc, std::shared_ptr<DC>* keep) {
  auto dc = LookupDC(hdc);
  if (!dc || !dc->device) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  *keep = dc;
  return static_cast<Printer*>(dc->device.get());
}

// A document name as a file name: no directories, no control characters.
std::string SafeFileName(const std::u16string& doc) {
  // Separators, colons and control characters become underscores, then leading dots and spaces are
  // dropped: "../x" turns into ".._x" and finally "_x.pdf". A name with nothing left becomes
  // "document.pdf".
  std::string s = Utf16ToUtf8(doc), out;
  for (unsigned char c : s) out += (c < 0x20 || c == '/' || c == '\\' || c == ':') ? '_' : char(c);
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
  if (out.empty()) out = "document";
  if (out.size() > 200) out.resize(200);
  return out + ".pdf";
}

// Looks in the registry first and asks the spooler for names not found there. A name with a
// backslash goes straight to the spooler, since a backslash separates registry keys.
HDC CreatePrinterDC(const std::u16string& name, const DEVMODEW* dm) {
  PrinterPaper paper;
  bool found = !name.empty() && name.find(u'\\') == std::u16string::npos && RegistryPrinterPaper(name, paper);
  if (!found && !name.empty() && Spooler().findPrinter) found = Spooler().findPrinter(name, paper);
  if (!found) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  auto p = std::make_shared<Printer>();
  p->name = name;
  if (dm) {
    // Has to come before SetPaper, which works out the page in dots from the final size and
    // resolution.
    ApplyDevMode(*dm, paper);
    p->devmode = *dm;
    p->hasDevmode = true;
  }
  p->SetPaper(paper);
  auto dc = std::make_shared<DC>(DcKind::Printer);
  dc->device = p;
  return CreateDeviceDC(dc);
}

}  // namespace

void EndPrinterDC(DC& dc) {
  // The cast gives null for a DC with no device or with another kind of device, and nothing
  // happens then.
  if (auto* p = dynamic_cast<Printer*>(dc.device.get())) p->Abort();
}

void SetPrintSpoolerSeam(PrintSpoolerSeam seam) { Spooler() = std::move(seam); }

std::vector<std::u16string> RegistryPrinterNames() { return PrinterNames(); }

std::string DocumentFileName(const std::u16string& doc) { return SafeFileName(doc); }

// Fills paper from the printer's key, with A4 at 300 dpi for missing values. When it returns
// false, paper hasn't been touched, so a caller can go on to another source.
bool RegistryPrinterPaper(const std::u16string& name, PrinterPaper& paper) {
  win32::ScopedHKey key;
  std::u16string path = std::u16string(kPrintersKey) + u"\\" + name;
  PrinterNames();  // installs the default printer on a fresh machine
  // A backslash in the name would open a key deeper down instead of a printer.
  if (name.empty() || name.find(u'\\') != std::u16string::npos ||
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS)
    return false;
  paper.dpi = int(QueryDword(key.get(), u"Resolution", 300));
  paper.width = LONG(QueryDword(key.get(), u"PaperWidth", 2100));
  paper.length = LONG(QueryDword(key.get(), u"PaperLength", 2970));
  paper.directory = QueryString(key.get(), u"Directory");
  return true;
}

std::u16string DefaultPrinterName() { return DefaultPrinter(); }

// Writes the form that DefaultPrinter takes apart again, with the name ahead of the first comma.
bool WriteDefaultPrinter(const std::u16string& name, const std::u16string& port) {
  win32::ScopedHKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kWindowsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  SetString(key.get(), u"Device", name + u",winspool," + port);
  return true;
}

// Sizes are upright and in tenths of a millimetre. An unknown id returns false and leaves width
// and length as they were, which ApplyDevMode relies on.
bool PaperSizeOf(short id, long& width, long& length) {
  static const struct {
    short id;
    long w, h;
  } papers[] = {{DMPAPER_LETTER, 2159, 2794}, {DMPAPER_LEGAL, 2159, 3556}, {DMPAPER_A3, 2970, 4200},
                {DMPAPER_A4, 2100, 2970},     {DMPAPER_A5, 1480, 2100}};
  for (auto& pp : papers)
    if (pp.id == id) {
      width = pp.w, length = pp.h;
      return true;
    }
  return false;
}

// Applies just the settings whose bit is set in dmFields. An explicit width or length overrides
// the named paper size, and the Y resolution wins over the print quality. Negative print
// qualities, such as DMRES_HIGH, are symbolic values and are ignored.
void ApplyDevMode(const DEVMODEW& dm, PrinterPaper& paper) {
  if (dm.dmFields & DM_PAPERSIZE) PaperSizeOf(dm.dmPaperSize, paper.width, paper.length);
  if ((dm.dmFields & DM_PAPERWIDTH) && dm.dmPaperWidth > 0) paper.width = dm.dmPaperWidth;
  if ((dm.dmFields & DM_PAPERLENGTH) && dm.dmPaperLength > 0) paper.length = dm.dmPaperLength;
  if ((dm.dmFields & DM_YRESOLUTION) && dm.dmYResolution > 0) paper.dpi = dm.dmYResolution;
  else if ((dm.dmFields & DM_PRINTQUALITY) && dm.dmPrintQuality > 0) paper.dpi = dm.dmPrintQuality;
  // The swap comes last so that it turns the final size: A4 goes from 2100 by 2970 to 2970 by
  // 2100.
  if ((dm.dmFields & DM_ORIENTATION) && dm.dmOrientation == DMORIENT_LANDSCAPE)
    std::swap(paper.width, paper.length);
}

}  // namespace win32::gdi

using namespace win32::gdi;
using win32::Utf16ToUtf8;

// An empty device with an empty or DISPLAY driver means the screen, as does the device DISPLAY. In
// other cases the device is taken as a printer name, and the driver isn't used further.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* pdm) {
  std::u16string drv = driver ? driver : u"", dev = device ? device : u"";
  if ((dev.empty() && (drv.empty() || drv == u"DISPLAY")) || dev == u"DISPLAY") return CreateScreenDC();
  return CreatePrinterDC(dev, static_cast<const DEVMODEW*>(pdm));
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* pdm) {
  std::u16string d = FromAnsi(driver, -1), v = FromAnsi(device, -1);
  return CreateDCW(driver ? d.c_str() : nullptr, device ? v.c_str() : nullptr, nullptr, pdm);
}

HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* pdm) {
  // An information context is a full device context here.
  return CreateDCW(driver, device, port, pdm);
}

int StartDocW(HDC hdc, const DOCINFOW* di) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p || !di) return -1;
  if (p->surface) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a document is already open
    return -1;
  }
  std::string path;
  p->pages = 0;
  // The output path comes from the spooler if it handles jobs, then from lpszOutput, and otherwise
  // from the document name in the printer's directory or the temporary one.
  if (Spooler().startJob) {
    int job = Spooler().startJob(p->name, *di, p->hasDevmode ? &p->devmode : nullptr, path);
    if (job <= 0) return -1;
    p->spoolJob = job;
  } else if (di->lpszOutput && *di->lpszOutput) {
    path = Utf16ToUtf8(di->lpszOutput);
  } else {
    std::string dir = p->directory.empty() ? std::filesystem::temp_directory_path().string()
                                           : Utf16ToUtf8(p->directory);
    path = (std::filesystem::path(dir) / SafeFileName(di->lpszDocName ? di->lpszDocName : u"")).string();
  }
  p->path = path;
  p->partPath = path + ".part";
  // cairo measures PDF pages in points of 1/72 inch: 2480 dots at 300 dpi are 595.2 points.
  p->surface = cairo_pdf_surface_create(p->partPath.c_str(), p->widthPx * 72.0 / p->dpi,
                                        p->heightPx * 72.0 / p->dpi);
  if (cairo_surface_status(p->surface) != CAIRO_STATUS_SUCCESS) {
    // cairo returns an error surface rather than null, and that still has to be destroyed.
    // Clearing the pointer lets a later StartDocW try again, and the spooler job is closed as
    // failed.
    cairo_surface_destroy(p->surface);
    p->surface = nullptr;
    std::remove(p->partPath.c_str());
    p->EndSpoolJob(false);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return -1;
  }
  if (di->lpszDocName)
    cairo_pdf_surface_set_metadata(p->surface, CAIRO_PDF_METADATA_TITLE, Utf16ToUtf8(di->lpszDocName).c_str());
  ++p->jobs;
  return p->spoolJob ? p->spoolJob : p->jobs;
}

int StartPage(HDC hdc) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p || !p->surface || p->page) return -1;
  p->page = cairo_create(p->surface);
  // Lets drawing code use printer dots as units: at 300 dpi one dot is 0.24 points.
  cairo_scale(p->page, 72.0 / p->dpi, 72.0 / p->dpi);
  return 1;
}

int EndPage(HDC hdc) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p || !p->page) return -1;
  cairo_show_page(p->page);
  cairo_destroy(p->page);
  p->page = nullptr;
  ++p->pages;
  // The page is counted before this, so the spooler sees 1 after the first page.
  if (p->spoolJob && Spooler().pageDone) Spooler().pageDone(p->spoolJob, p->pages);
  // The abort procedure is asked after each finished page, and a zero answer cancels the document.
  if (p->abortProc && !p->abortProc(hdc, 0)) {
    p->Abort();  // the application cancelled the job: no file is left
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_APPABORT;
  }
  return 1;
}

int EndDoc(HDC hdc) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p || !p->surface) return -1;
  if (p->page) EndPage(hdc);
  // The rest of the PDF is written here, so the status is checked afterwards. The rename waits
  // until the surface has closed the file.
  cairo_surface_finish(p->surface);
  bool ok = cairo_surface_status(p->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(p->surface);
  p->surface = nullptr;
  if (!ok || std::rename(p->partPath.c_str(), p->path.c_str()) != 0) {
    std::remove(p->partPath.c_str());
    p->EndSpoolJob(false);
    SetLastError(ERROR_WRITE_FAULT);
    return -1;
  }
  return p->EndSpoolJob(true) ? 1 : -1;
}

int AbortDoc(HDC hdc) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p) return -1;
  p->Abort();
  return 1;
}

BOOL EnumPrintersW(DWORD flags, LPWSTR server, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed,
                   LPDWORD returned) {
  if (Spooler().enumPrinters) return Spooler().enumPrinters(flags, server, level, out, cb, needed, returned);
  if (level != 1 && level != 4) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // Must run before DefaultPrinter, because on a fresh machine it is what sets the default.
  std::vector<std::u16string> names = PrinterNames();
  std::u16string def = DefaultPrinter();
  if (flags & PRINTER_ENUM_DEFAULT) {
    names.clear();
    if (!def.empty()) names.push_back(def);
  }
  size_t rec = level == 1 ? sizeof(PRINTER_INFO_1W) : sizeof(PRINTER_INFO_4W);
  size_t total = rec * names.size();
  // Level 1 stores each name twice, as name and description, and level 4 once. The name "PDF" thus
  // adds 16 or 8 bytes to its record. The calls to put below must match this.
  for (auto& n : names) total += (n.size() + 1) * 2 * (level == 1 ? 2 : 1);
  // Set before the size check, so a caller can ask with no buffer and then call again with the
  // right size.
  if (needed) *needed = DWORD(total);
  if (returned) *returned = 0;
  if (!out || cb < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Records first, their strings after them, as the system lays them out.
  auto* strings = reinterpret_cast<WCHAR*>(out + rec * names.size());
  // Copies a string with its terminator to the next free place and returns where it landed, for
  // the record to point to.
  auto put = [&](const std::u16string& s) {
    WCHAR* at = strings;
    std::memcpy(at, s.c_str(), (s.size() + 1) * 2);
    strings += s.size() + 1;
    return at;
  };
  for (size_t i = 0; i < names.size(); ++i) {
    if (level == 1) {
      auto* r = reinterpret_cast<PRINTER_INFO_1W*>(out) + i;
      r->Flags = PRINTER_ENUM_ICON8;
      r->pName = put(names[i]);
      r->pDescription = put(names[i]);
      r->pComment = nullptr;
    } else {
      auto* r = reinterpret_cast<PRINTER_INFO_4W*>(out) + i;
      r->pPrinterName = put(names[i]);
      r->pServerName = nullptr;
      r->Attributes = PRINTER_ATTRIBUTE_LOCAL | (names[i] == def ? PRINTER_ATTRIBUTE_DEFAULT : 0);
    }
  }
  if (returned) *returned = DWORD(names.size());
  return TRUE;
}

BOOL GetDefaultPrinterW(LPWSTR buf, LPDWORD cch) {
  if (Spooler().getDefaultPrinter) return Spooler().getDefaultPrinter(buf, cch);
  if (!cch) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Called for its side effect of installing a default printer on a fresh machine.
  PrinterNames();
  std::u16string def = DefaultPrinter();
  if (def.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Lengths are in characters and include the terminator, so "PDF" needs 4. The caller gets this
  // number on success and when the buffer is too small.
  DWORD need = DWORD(def.size() + 1);
  if (!buf || *cch < need) {
    *cch = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buf, def.c_str(), need * 2);
  *cch = need;
  return TRUE;
}

BOOL SetDefaultPrinterW(LPCWSTR name) {
  if (Spooler().setDefaultPrinter) return Spooler().setDefaultPrinter(name);
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WriteDefaultPrinter(name, u"PDF:") ? TRUE : FALSE;
}

int SetAbortProc(HDC hdc, ABORTPROC proc) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p) return SP_ERROR;
  // Stays on the device for later documents too; null removes it.
  p->abortProc = proc;
  return 1;
}

HDC ResetDCW(HDC hdc, const DEVMODEW* dm) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p || !dm || p->page) {  // not inside a page
    if (p) SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Changes are applied to the printer's own paper when it can be found, so asking for landscape
  // twice gives landscape both times instead of swapping back.
  PrinterPaper paper;
  if (!RegistryPrinterPaper(p->name, paper) && !(Spooler().findPrinter && Spooler().findPrinter(p->name, paper)))
    paper = p->paper;
  ApplyDevMode(*dm, paper);
  p->devmode = *dm;
  p->hasDevmode = true;
  if (p->surface) paper.dpi = p->dpi;  // the resolution of an open document stays
  p->SetPaper(paper);
  // Sets the size of pages still to come, which is why an open page is refused above.
  if (p->surface) cairo_pdf_surface_set_size(p->surface, p->widthPx * 72.0 / p->dpi, p->heightPx * 72.0 / p->dpi);
  return hdc;
}
