// Printing as a test sees it: the printers and jobs of the spooler, a job's pages read back as text
// (pdftotext), page facts (pdfinfo) and pictures (pdftoppm), and the answers to the printer
// property dialogs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "win32/spooler_model.h"

namespace ui {

class Printing {
 public:
  // Answers every property dialog with `answer` for this object's life (none: cancelled).
  explicit Printing(win32::spooler::PrinterDialogAnswer answer = {});
  ~Printing();
  Printing(const Printing&) = delete;
  Printing& operator=(const Printing&) = delete;

  // Printer names of EnumPrintersW (local and connections).
  static std::vector<std::u16string> Printers();
  // Every job of the root's spool, oldest first, finished and cancelled ones included.
  static std::vector<win32::spooler::JobRecord> Jobs();
  // The property dialogs shown so far, oldest first.
  static std::vector<win32::spooler::PrinterDialogRequest> Dialogs();

  // The text of a PDF (pdftotext, pages separated by form feeds); a missing tool or a file it
  // refuses fails the test.
  static std::string PdfText(const std::filesystem::path& pdf);
  // pdfinfo's report ("Pages:", "Page size:"), "" with a failure when it refuses the file.
  static std::string PdfInfo(const std::filesystem::path& pdf);
  // Page `page` (1-based) as a PNG at `dpi` (pdftoppm); the PNG's path, "" on failure.
  static std::filesystem::path PdfPagePng(const std::filesystem::path& pdf, int page, const std::filesystem::path& png,
                                          int dpi = 50);
};

}  // namespace ui
