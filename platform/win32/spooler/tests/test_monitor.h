// A port monitor for the tests: an in-process module "testmon.dll" whose InitializePrintMonitor2
// gives a MONITOR2 with one port "TEST:". It records every call, the thread and file-system
// identity it ran on, accepts at most 1000 bytes per WritePort, and reports the job as sent to
// the printer from EndDocPort as a monitor does.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win32/module.h"
#include "win32/winspool.h"

namespace spooler_test {

struct MonitorLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::string data;  // the concatenation of WritePort chunks
  std::vector<size_t> chunks;
  std::u16string printer, document, xcvObject, xcvData, xcvInput;
  DWORD job = 0;
  std::thread::id thread;
  uid_t fsuid = uid_t(-1);
  bool failStartDoc = false;
  std::string writeDir;  // StartDocPort creates "job<id>.out" here when set
  std::u16string owner;  // the job's user name as the monitor's GetJobW gave it
  bool reported = false;  // its SetJobW(JOB_CONTROL_SENT_TO_PRINTER) succeeded

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
    data.clear();
    chunks.clear();
    printer.clear(), document.clear(), xcvObject.clear(), xcvData.clear(), xcvInput.clear();
    job = 0;
    fsuid = uid_t(-1);
    failStartDoc = false;
    writeDir.clear();
    owner.clear();
    reported = false;
  }
};

MonitorLog& Log();
// Registers "testmon.dll" with the module family, and "classicmon.dll", the same monitor through
// the older named exports (InitializeMonitor, EnumPortsW, OpenPort, ...) with the port "OLD:".
void RegisterTestMonitorModule();

}  // namespace spooler_test
