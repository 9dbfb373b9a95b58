// Installing downloaded packages: the installer's command line, the checked copy that runs, the
// wait for its end, the run over the checked rows, and the restart request.
#include <string>
#include <vector>

#include "foundation/fs_operations.h"
#include "tpxautoupdate/application.h"
#include "tpxautoupdate/package_check.h"
#include "tpxautoupdate/util.h"
#include "win32/file_system.h"
#include "win32/message.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"
#include "win32/security.h"
#include "win32/shellapi.h"
#include "win32/sysmsg.h"
#include "win32/utf.h"
#include "win32/winuser.h"

namespace tpxautoupdate {

namespace {

// Empties the message queue without blocking. LaunchUpdate calls it while it waits, so the window
// keeps painting; handlers of the program can therefore run in the middle of an installation.
void InstallPumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

// A full path, so the search path has no say in which msiexec runs.
std::string Application::MsiexecProgram() const { return "C:\\Windows\\System32\\msiexec.exe"; }

// The quotes keep a path with spaces in one argument. packagePath is the checked copy, while the
// log goes to the download folder. With /qn the installer shows nothing, so its exit code and this
// log are all that tell how it went.
std::string Application::MsiexecArguments(const Client& client, const std::string& packagePath) const {
  return " /i \"" + packagePath + "\" /qn MSIRESTARTMANAGERCONTROL=\"Disable\" REINSTALL=ALL REINSTALLMODE=vomus " +
         "REBOOT=ReallySupress /lvx* \"" + DownloadFolder(client) + "\\msiexec.log\"";
}

// Returns only when the started process has ended, or at once when the package is missing, refused
// or cannot be started. rebootRequired is reset first, so it is false after each of these early
// failures.
bool Application::LaunchUpdate(const Client& client, bool& rebootRequired) {
  zyq_.dbg(1, "LaunchUpdate");
  rebootRequired = false;
  const bool installer = client.IsInstallerPackage();
  const std::string package = DownloadFolder(client) + "\\" + client.launchName;
  if (!Vo::FsFileExists(package.c_str())) {
    zyq_.error("<%s> not found", package.c_str());
    return false;
  }
  // What runs is the copy of the bytes that were checked, never the download itself.
  std::string copy, why;
  // The copy is made executable only for a setup program; an installer package is merely read by
  // msiexec.
  if (!VerifyToProtectedCopy(package, VerifiedFolder(client), !installer, &copy, &why)) {
    zyq_.error("<%s> is not started: its signature was not accepted (%s)", package.c_str(), why.c_str());
    return false;
  }
  zyq_.info("<%s>: signature verified; running the checked copy <%s>", package.c_str(), copy.c_str());
  const std::string program = installer ? MsiexecProgram() : copy;
  const std::string arguments = installer ? MsiexecArguments(client, copy) : std::string();
  zyq_.debug("Launching <%s %s>", program.c_str(), arguments.c_str());

  // info keeps bare pointers into these strings, so they must live until ShellExecuteExW has
  // returned.
  const std::u16string file = win32::Utf8ToUtf16(program), parameters = win32::Utf8ToUtf16(arguments);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Without this flag no process handle comes back, and there would be nothing to wait for.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = hwndMainForm_;
  // "runas" asks for elevation; a user who declines ends in the failure branch below.
  info.lpVerb = util::IsVistaOrGreater() ? u"runas" : nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info) || !info.hProcess) {
    zyq_.warning("Failed to launch setup (cancelled?)");
    zyq_.debug("ShellExecuteEx error %u", static_cast<unsigned>(GetLastError()));
    return false;
  }
  win32::ScopedHandle process(info.hProcess);
  // Wakes when the process ends, when a message arrives or after 500 ms; only the end of the
  // process leaves the loop.
  while (MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, 500, QS_ALLINPUT) != WAIT_OBJECT_0)
    InstallPumpMessages();
  DWORD code = 0;
  const bool exited = GetExitCodeProcess(process.get(), &code);
  process.reset();
  zyq_.debug("<%s> returned <%ld>", program.c_str(), static_cast<long>(code));
  bool result;
  if (!exited) {
    result = false;
  } else if (installer) {
    // 3010 is the installer's code for success with a restart still needed; 0 is plain success,
    // and any other code, such as 1603, is a failure.
    rebootRequired = code == 3010;
    result = code == 0 || code == 3010;
  } else {
    // The exit code of a setup program is logged but not judged: once it has ended, it counts as
    // installed and asks for a restart.
    rebootRequired = true;
    result = true;
  }
  zyq_.debug("Reboot required: <%d> Result: <%d>", rebootRequired ? 1 : 0, result ? 1 : 0);
  return result;
}

InstallRun Application::InstallChecked(const std::vector<bool>& checked, const InstallStep& step) {
  InstallRun run;
  config::SetFlag("Installing");
  int ordinal = 0;
  for (Client& c : Clients) {
    ++ordinal;
    // ordinal counts each row of the table, checked or not, so the progress also moves over
    // skipped rows. A checked row reports twice more: before its launch and after its result.
    if (step) step(ordinal, run);
    // index is the client's row in the update list. With checked = {true, false}, index 0 is
    // installed, while 1 (unchecked), 2 (out of range) and -1 are skipped.
    if (c.index < 0 || static_cast<std::size_t>(c.index) >= checked.size() || !checked[c.index]) continue;
    run.tasks.push_back({c.id, c.fullName + "  ...", false});
    if (step) step(ordinal, run);
    bool reboot = false;
    const bool ok = LaunchUpdate(c, reboot);
    run.tasks.back().line = c.fullName + (ok ? "  succeeded" : "  failed");
    run.tasks.back().succeeded = ok;
    // A failed client keeps its mark, and the run goes on with the next one.
    if (ok) c.to_install = false;
    else ++run.failures;
    run.rebootRequired = run.rebootRequired || reboot;
    if (step) step(ordinal, run);
  }
  config::ClearFlag("Installing");
  // Kept in the registry, so the need for a restart outlasts this process until Reboot clears it.
  if (run.rebootRequired) config::SetFlag("RebootRequired");
  return run;
}

bool Application::Reboot() {
  zyq_.debug("Reboot");
  win32::ScopedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.receive())) {
    zyq_.error("OpenProcessToken error: 0x%08x", static_cast<unsigned>(GetLastError()));
    return false;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
  AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
  // AdjustTokenPrivileges can report success without granting the privilege; only the last error
  // tells. It is read before the token is closed, since that call could overwrite it.
  const DWORD adjusted = GetLastError();
  token.reset();
  if (adjusted != 0) {
    zyq_.error("AdjustTokenPrivileges error: 0x%08x", static_cast<unsigned>(adjusted));
    return false;
  }
  if (!ExitWindowsEx(EWX_REBOOT, 0x40002)) {
    zyq_.error("ExitWindowsEx error: 0x%08x", static_cast<unsigned>(GetLastError()));
    return false;
  }
  zyq_.debug("Rebooting...");
  // Cleared only after Windows has accepted the request, so a refused restart stays noted.
  config::ClearFlag("RebootRequired");
  return true;
}

}  // namespace tpxautoupdate
