// The printing reader of the UI driver.
#include "ui_driver/printing.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "win32/winspool.h"

namespace ui {
namespace {

// Wraps s in single quotes, inside which the shell expands nothing. A quote in s closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string PrintingShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Succeeds only if the shell command exits with 0. The output is read to its end before pclose,
// and out keeps it on failure too, so callers can put it in their message.
bool PrintingTool(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p) == 0;
}

bool HaveTool(const char* path) {
  if (std::filesystem::exists(path)) return true;
  ADD_FAILURE() << path << " is missing: install the Debian package poppler-utils";
  return false;
}

}  // namespace

Printing::Printing(win32::spooler::PrinterDialogAnswer answer) {
  win32::spooler::SetPrinterDialogAnswer(std::move(answer));
}

// The answer is set through a free function, not held in this object, so it has to be replaced
// here or it would outlast the test.
Printing::~Printing() { win32::spooler::SetPrinterDialogAnswer({}); }

std::vector<std::u16string> Printing::Printers() {
  DWORD needed = 0, count = 0;
  std::vector<std::u16string> names;
  // The first call passes no buffer and only learns the size in bytes; with no printers needed
  // stays 0 and the list comes back empty.
  EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> buf(needed);
  if (!needed || !EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, buf.data(), needed,
                                &needed, &count))
    return names;
  // pPrinterName points into buf, so each name is copied out before buf is freed.
  for (DWORD i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<PRINTER_INFO_4W*>(buf.data())[i].pPrinterName);
  return names;
}

std::vector<win32::spooler::JobRecord> Printing::Jobs() { return win32::spooler::Jobs(); }

std::vector<win32::spooler::PrinterDialogRequest> Printing::Dialogs() {
  return win32::spooler::PrinterDialogRequests();
}

std::string Printing::PdfText(const std::filesystem::path& pdf) {
  std::string out;
  if (!HaveTool("/usr/bin/pdftotext")) return out;
  // The lone dash sends the text to standard output, where PrintingTool reads it; 2>&1 adds the
  // tool's error messages.
  if (!PrintingTool("/usr/bin/pdftotext " + PrintingShellQuote(pdf.string()) + " - 2>&1", out))
    ADD_FAILURE() << "pdftotext refused " << pdf << ": " << out;
  return out;
}

std::string Printing::PdfInfo(const std::filesystem::path& pdf) {
  std::string out;
  if (!HaveTool("/usr/bin/pdfinfo")) return out;
  if (!PrintingTool("/usr/bin/pdfinfo " + PrintingShellQuote(pdf.string()) + " 2>&1", out)) {
    ADD_FAILURE() << "pdfinfo refused " << pdf << ": " << out;
    return {};
  }
  return out;
}

std::filesystem::path Printing::PdfPagePng(const std::filesystem::path& pdf, int page,
                                           const std::filesystem::path& png, int dpi) {
  std::string out;
  if (!HaveTool("/usr/bin/pdftoppm")) return {};
  std::filesystem::path stem = png;
  // pdftoppm appends .png itself, so it is given the path without extension: out/page.png is
  // passed as out/page and returned as out/page.png.
  stem.replace_extension();
  std::string p = std::to_string(page);
  // Equal -f and -l values select one page, and -singlefile keeps the page number out of the file
  // name, so the result's path is known beforehand.
  if (!PrintingTool("/usr/bin/pdftoppm -png -singlefile -r " + std::to_string(dpi) + " -f " + p + " -l " + p + " " +
                        PrintingShellQuote(pdf.string()) + " " + PrintingShellQuote(stem.string()) + " 2>&1",
                    out)) {
    ADD_FAILURE() << "pdftoppm refused " << pdf << ": " << out;
    return {};
  }
  stem += ".png";
  return stem;
}

}  // namespace ui
