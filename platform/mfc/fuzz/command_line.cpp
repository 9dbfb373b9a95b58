// Reads arbitrary bytes as a UTF-16 command line and parses it as the application does at
// start-up: quoting, escaped quotes, flags and the print-to arguments. The result must be
// consistent: print targets only for /pt, a file whenever the command opens or prints one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "afxwin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string line;
  for (size_t i = 0; i + 1 < size; i += 2) line += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  if (line.find(u'\0') != std::u16string::npos) line.resize(line.find(u'\0'));
  CWinApp app(u"Fuzz");
  app.m_lpCmdLine = line.data();
  CCommandLineInfo info;
  app.ParseCommandLine(info);
  if (info.m_nShellCommand != CCommandLineInfo::FilePrintTo && !info.m_strPrinterName.IsEmpty()) std::abort();
  if (info.m_nShellCommand == CCommandLineInfo::FileOpen && info.m_strFileName.IsEmpty()) std::abort();
  return 0;
}
