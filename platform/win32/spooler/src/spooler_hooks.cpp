// Fills gdi's printing seam before main, so printer DCs print into the spool and the printer
// list answers for both back ends, and the shell's print path ("print" of a document). The
// family's link option keeps this object.
#include "handles_internal.h"
#include "spool_internal.h"
#include "win32/shell_model.h"

namespace {

int RegisterSpoolerHooks() {
  win32::gdi::PrintSpoolerSeam seam;
  seam.findPrinter = [](const std::u16string& name, win32::gdi::PrinterPaper& paper) {
    auto p = win32::spooler::FindPrinter(name);
    if (p) paper = p->paper;
    return p.has_value();
  };
  seam.startJob = win32::spooler::StartDcJob;
  seam.pageDone = win32::spooler::DcPageDone;
  seam.endJob = win32::spooler::EndDcJob;
  seam.enumPrinters = win32::spooler::EnumPrintersImpl;
  seam.getDefaultPrinter = win32::spooler::GetDefaultPrinterImpl;
  seam.setDefaultPrinter = win32::spooler::SetDefaultPrinterImpl;
  win32::gdi::SetPrintSpoolerSeam(std::move(seam));
  win32::SetShellPrintHook([](const win32::ShellExecuteRequest&, const std::u16string& path) {
    return win32::spooler::PrintDocumentFile(path);
  });
  return 1;
}

}  // namespace

extern "C" {
extern const int veldra_win32_spooler_hooks;
const int veldra_win32_spooler_hooks = RegisterSpoolerHooks();
}
