// Printer device contexts (print.cpp) as the DC code sees them.
#pragma once

#include "gdi_internal.h"

namespace win32::gdi {

// Ends an unfinished document of a printer DC being deleted (the PDF is discarded).
void EndPrinterDC(DC& dc);

}  // namespace win32::gdi
