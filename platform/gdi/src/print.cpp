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
#include "text_internal.h"
#include "win32/gdi_print.h"
#include "win32/registry.h"
#include "win32/utf.h"

namespace win32::gdi {
namespace {

const char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
const char16_t kWindowsKey[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

std::u16string QueryString(HKEY key, const char16_t* name) {
  WCHAR buf[1024];
  DWORD type = 0, size = sizeof buf;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  size_t n = size / 2;
  while (n && buf[n - 1] == 0) --n;
  return std::u16string(buf, n);
}

DWORD QueryDword(HKEY key, const char16_t* name, DWORD fallback) {
  DWORD v = 0, type = 0, size = sizeof v;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return fallback;
  return v;
}

void SetString(HKEY key, const char16_t* name, const std::u16string& v) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), DWORD((v.size() + 1) * 2));
}

void SetDword(HKEY key, const char16_t* name, DWORD v) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

std::vector<std::u16string> PrinterNames() {
  std::vector<std::u16string> names;
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD n = 256;
    if (RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, n);
  }
  if (names.empty()) {
    // A fresh machine gets the PDF printer, made the default.
    HKEY pdf;
    if (RegCreateKeyExW(key, u"PDF", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &pdf, nullptr) == ERROR_SUCCESS) {
      SetString(pdf, u"Port", u"PDF:");
      SetDword(pdf, u"PaperWidth", 2100);
      SetDword(pdf, u"PaperLength", 2970);
      SetDword(pdf, u"Resolution", 300);
      RegCloseKey(pdf);
      names.push_back(u"PDF");
      SetDefaultPrinterW(u"PDF");
    }
  }
  RegCloseKey(key);
  return names;
}

std::u16string DefaultPrinter() {
  HKEY key;
  std::u16string device;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kWindowsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    device = QueryString(key, u"Device");
    RegCloseKey(key);
  }
  return device.substr(0, device.find(u','));
}

class Printer : public Device {
 public:
  std::u16string name;
  int dpi = 300;
  int widthPx = 0, heightPx = 0;  // the page in printer dots
  std::u16string directory;
  cairo_surface_t* surface = nullptr;
  cairo_t* page = nullptr;
  std::string path, partPath;
  int jobs = 0;

  ~Printer() override { Abort(); }

  int Caps(int index) const override {
    switch (index) {
      case TECHNOLOGY: return DT_RASPRINTER;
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
  cairo_t* PageContext() override { return page; }

  void Abort() {
    if (page) cairo_destroy(page);
    page = nullptr;
    if (surface) {
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
      surface = nullptr;
      std::remove(partPath.c_str());
    }
  }
};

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
  std::string s = Utf16ToUtf8(doc), out;
  for (unsigned char c : s) out += (c < 0x20 || c == '/' || c == '\\' || c == ':') ? '_' : char(c);
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
  if (out.empty()) out = "document";
  if (out.size() > 200) out.resize(200);
  return out + ".pdf";
}

HDC CreatePrinterDC(const std::u16string& name, const DEVMODEW* dm) {
  HKEY key;
  std::u16string path = std::u16string(kPrintersKey) + u"\\" + name;
  PrinterNames();  // installs the default printer on a fresh machine
  if (name.empty() || name.find(u'\\') != std::u16string::npos ||
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  auto p = std::make_shared<Printer>();
  p->name = name;
  p->dpi = int(QueryDword(key, u"Resolution", 300));
  LONG w = LONG(QueryDword(key, u"PaperWidth", 2100)), h = LONG(QueryDword(key, u"PaperLength", 2970));
  p->directory = QueryString(key, u"Directory");
  RegCloseKey(key);
  if (dm) {
    static const struct {
      short id;
      LONG w, h;
    } papers[] = {{DMPAPER_LETTER, 2159, 2794}, {DMPAPER_LEGAL, 2159, 3556}, {DMPAPER_A3, 2970, 4200},
                  {DMPAPER_A4, 2100, 2970},     {DMPAPER_A5, 1480, 2100}};
    if (dm->dmFields & DM_PAPERSIZE)
      for (auto& pp : papers)
        if (pp.id == dm->dmPaperSize) w = pp.w, h = pp.h;
    if ((dm->dmFields & DM_PAPERWIDTH) && dm->dmPaperWidth > 0) w = dm->dmPaperWidth;
    if ((dm->dmFields & DM_PAPERLENGTH) && dm->dmPaperLength > 0) h = dm->dmPaperLength;
    if ((dm->dmFields & DM_YRESOLUTION) && dm->dmYResolution > 0) p->dpi = dm->dmYResolution;
    if ((dm->dmFields & DM_ORIENTATION) && dm->dmOrientation == DMORIENT_LANDSCAPE) std::swap(w, h);
  }
  if (p->dpi < 72 || p->dpi > 2400) p->dpi = 300;
  p->widthPx = int(std::lround(w * p->dpi / 254.0));
  p->heightPx = int(std::lround(h * p->dpi / 254.0));
  auto dc = std::make_shared<DC>(DcKind::Printer);
  dc->device = p;
  return CreateDeviceDC(dc);
}

}  // namespace

void EndPrinterDC(DC& dc) {
  if (auto* p = dynamic_cast<Printer*>(dc.device.get())) p->Abort();
}

}  // namespace win32::gdi

using namespace win32::gdi;
using win32::Utf16ToUtf8;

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
  if (di->lpszOutput && *di->lpszOutput) {
    path = Utf16ToUtf8(di->lpszOutput);
  } else {
    std::string dir = p->directory.empty() ? std::filesystem::temp_directory_path().string()
                                           : Utf16ToUtf8(p->directory);
    path = (std::filesystem::path(dir) / SafeFileName(di->lpszDocName ? di->lpszDocName : u"")).string();
  }
  p->path = path;
  p->partPath = path + ".part";
  p->surface = cairo_pdf_surface_create(p->partPath.c_str(), p->widthPx * 72.0 / p->dpi,
                                        p->heightPx * 72.0 / p->dpi);
  if (cairo_surface_status(p->surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(p->surface);
    p->surface = nullptr;
    std::remove(p->partPath.c_str());
    SetLastError(ERROR_PATH_NOT_FOUND);
    return -1;
  }
  if (di->lpszDocName)
    cairo_pdf_surface_set_metadata(p->surface, CAIRO_PDF_METADATA_TITLE, Utf16ToUtf8(di->lpszDocName).c_str());
  return ++p->jobs;
}

int StartPage(HDC hdc) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p || !p->surface || p->page) return -1;
  p->page = cairo_create(p->surface);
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
  return 1;
}

int EndDoc(HDC hdc) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p || !p->surface) return -1;
  if (p->page) EndPage(hdc);
  cairo_surface_finish(p->surface);
  bool ok = cairo_surface_status(p->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(p->surface);
  p->surface = nullptr;
  if (!ok || std::rename(p->partPath.c_str(), p->path.c_str()) != 0) {
    std::remove(p->partPath.c_str());
    SetLastError(ERROR_WRITE_FAULT);
    return -1;
  }
  return 1;
}

int AbortDoc(HDC hdc) {
  std::shared_ptr<DC> keep;
  Printer* p = PrinterOf(hdc, &keep);
  if (!p) return -1;
  p->Abort();
  return 1;
}

BOOL EnumPrintersW(DWORD flags, LPWSTR, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed, LPDWORD returned) {
  if (level != 1 && level != 4) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::vector<std::u16string> names = PrinterNames();
  std::u16string def = DefaultPrinter();
  if (flags & PRINTER_ENUM_DEFAULT) {
    names.clear();
    if (!def.empty()) names.push_back(def);
  }
  size_t rec = level == 1 ? sizeof(PRINTER_INFO_1W) : sizeof(PRINTER_INFO_4W);
  size_t total = rec * names.size();
  for (auto& n : names) total += (n.size() + 1) * 2 * (level == 1 ? 2 : 1);
  if (needed) *needed = DWORD(total);
  if (returned) *returned = 0;
  if (!out || cb < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Records first, their strings after them, as the system lays them out.
  auto* strings = reinterpret_cast<WCHAR*>(out + rec * names.size());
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
  if (!cch) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PrinterNames();
  std::u16string def = DefaultPrinter();
  if (def.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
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
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kWindowsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return FALSE;
  std::u16string device = std::u16string(name) + u",winspool,PDF:";
  SetString(key, u"Device", device);
  RegCloseKey(key);
  return TRUE;
}
