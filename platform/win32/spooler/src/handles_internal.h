// Printer handles: a printer, the local server, or a monitor's settings exchange.
#pragma once

#include <memory>

#include "spool_internal.h"

namespace win32::spooler {

struct PrinterHandle {
  enum Kind { Printer, Server, Xcv } kind = Printer;
  ACCESS_MASK access = PRINTER_ACCESS_USE;
  PrinterDef printer;
  DEVMODEW devmode{};
  std::u16string datatype;
  // The raw job of StartDocPrinter, written by WritePrinter.
  DWORD rawJob = 0;
  int rawFd = -1;
  // Jobs of AddJobW not yet scheduled.
  std::vector<DWORD> addedJobs;
  std::shared_ptr<XcvSession> xcv;
};

HANDLE AddPrinterHandle(std::shared_ptr<PrinterHandle> h);
// Null with ERROR_INVALID_HANDLE for an unknown handle or one of another kind.
std::shared_ptr<PrinterHandle> FindPrinterHandle(HANDLE handle, PrinterHandle::Kind kind);
std::shared_ptr<PrinterHandle> TakePrinterHandle(HANDLE handle);
// Drops the handle's unfinished raw job (its spool file goes, the job is cancelled).
void AbortPrinterJob(PrinterHandle& h);

BOOL EnumPrintersImpl(DWORD flags, LPWSTR server, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed,
                      LPDWORD returned);
BOOL GetDefaultPrinterImpl(LPWSTR buf, LPDWORD cch);
BOOL SetDefaultPrinterImpl(LPCWSTR name);

}  // namespace win32::spooler
