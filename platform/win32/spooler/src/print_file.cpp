// The shell's "print" of a document: a PDF goes to the default printer as it is, a text file is
// laid out in pages of a fixed-pitch font on a printer DC; other documents have no print path.
#include <fstream>
#include <iterator>

#include "spool_internal.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/path_map.h"
#include "win32/utf.h"
#include "win32/scoped_gdi.h"
#include "win32/read_file.h"

namespace win32::spooler {
namespace {

std::u16string PrintFileTitle(const std::string& native) {
  // Only the last path component becomes the job's title, so "/a/b/notes.txt" gives "notes.txt".
  return Utf8ToUtf16(std::filesystem::path(native).filename().string());
}

DWORD PrintPdfFile(const PrinterDef& printer, const std::string& native) {
  auto job = NewSpoolJob(printer, PrintFileTitle(native), u"", u"PDF", 1);
  if (!job) return GetLastError();
  std::error_code ec;
  std::filesystem::copy_file(native, job->data, ec);
  // NewSpoolJob has already made the job by now, so a failed copy has to cancel it before
  // returning. Every copy error is reported as ERROR_ACCESS_DENIED, whatever its cause.
  if (ec) {
    CancelJob(*job);
    return ERROR_ACCESS_DENIED;
  }
  return EndSpooling(*job) ? ERROR_SUCCESS : GetLastError();
}

DWORD PrintTextFile(const PrinterDef& printer, const std::string& native, const std::string& bytes) {
  const win32::ScopedDC printer_dc(CreateDCW(nullptr, printer.name.c_str(), nullptr, nullptr));
  const HDC dc = printer_dc.get();
  if (!dc) return GetLastError();
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY), margin = dpi / 2;
  LOGFONTW lf{};
  // A negative height asks for the character height without internal leading. At 600 dpi, 10
  // points give -(6000 / 72) = -83.
  lf.lfHeight = -(10 * dpi / 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfPitchAndFamily = FIXED_PITCH;
  const std::u16string face = u"Courier New";
  // copy() writes no terminator; the zeroed LOGFONTW supplies it.
  face.copy(lf.lfFaceName, face.size());
  const win32::ScopedGdiObject font(CreateFontIndirectW(&lf));
  const win32::ScopedSelectObject with_font(dc, font.get());
  const int lineHeight = -lf.lfHeight * 6 / 5;
  // With 600 dpi and 6600 printable rows, lineHeight is 99 and margin 300, so (6600 - 600) / 99
  // gives 60 lines. The minimum of 1 keeps the page loop advancing on a very short page.
  const int perPage = std::max(1, (GetDeviceCaps(dc, VERTRES) - 2 * margin) / lineHeight);
  std::u16string text = Utf8ToUtf16(bytes), title = PrintFileTitle(native);
  std::vector<std::u16string> lines(1);
  // The list starts with one empty line, so an empty file still prints a page. A tab pads to the
  // next multiple of 8: after 3 characters it adds 5 spaces, after 8 it adds 8.
  for (char16_t c : text) {
    if (c == u'\n') lines.emplace_back();
    else if (c == u'\t') lines.back().append(8 - lines.back().size() % 8, u' ');
    else if (c != u'\r' && c != u'\f') lines.back() += c;
  }
  DOCINFOW di{sizeof di, title.c_str(), nullptr, nullptr, 0};
  bool ok = StartDocW(dc, &di) > 0;
  for (size_t i = 0; ok && i < lines.size(); i += size_t(perPage)) {
    ok = StartPage(dc) > 0;
    for (size_t k = i; ok && k < lines.size() && k < i + size_t(perPage); ++k)
      TextOutW(dc, margin, margin + int(k - i) * lineHeight, lines[k].c_str(), int(lines[k].size()));
    ok = ok && EndPage(dc) > 0;
  }
  // The error is read before AbortDoc, which could replace it. A failure that left no error code
  // becomes ERROR_WRITE_FAULT, so the caller cannot mistake it for success.
  DWORD error = ok ? ERROR_SUCCESS : (GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
  if (ok && EndDoc(dc) <= 0) error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  if (!ok) AbortDoc(dc);
  return error;
}

}  // namespace

DWORD PrintDocumentFile(const std::u16string& path) {
  std::string native;
  if (!MapPath(path, native)) return ERROR_INVALID_NAME;
  gdi::RegistryPrinterNames();
  auto printer = FindPrinter(gdi::DefaultPrinterName());
  if (!printer) return ERROR_INVALID_PRINTER_NAME;
  std::string bytes;
  if (!ReadWholeFile(native, bytes)) return ERROR_FILE_NOT_FOUND;
  // Content is tested before the extension, so a PDF named "a.txt" is still spooled as a PDF.
  if (bytes.rfind("%PDF-", 0) == 0) return PrintPdfFile(*printer, native);
  std::string ext = std::filesystem::path(native).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".txt" || ext == ".log" || ext == ".csv") return PrintTextFile(*printer, native, bytes);
  return ERROR_NO_ASSOCIATION;
}

}  // namespace win32::spooler
