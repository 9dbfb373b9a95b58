/*
 * Turns a configuration into a chain of child processes: the prerequisites first, then msiexec for
 * the main package. BootstrapperMain picks the ini file, loads an IniHandler, checks the
 * requirements and builds the msiexec line before any prerequisite runs. Prerequisite results are
 * stored as variables in the IniHandler, so one outcome can switch a later prerequisite on or off.
 * RunProcess keeps apart whether a process ran and what it returned, and its callers rely on that
 * split. The result is 0, 1, 3010 for a needed restart, or -1 for unmet requirements.
 */
#include "installstarter/bootstrapper.h"

#include <exception>
#include <memory>

#include "installstarter/conditions.h"
#include "installstarter/ini_handler.h"
#include "installstarter/trace_log.h"
#include "win32/errors.h"
#include "win32/file_system.h"
#include "win32/msgbox.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace installstarter {
namespace {

// The Windows Installer code for success that still needs a restart; it is handled apart from both
// 0 and failures.
constexpr DWORD kRebootRequired = 3010;

void ReplaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder
  // itself cannot loop forever.
  for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// A Windows path that does not depend on the current folder: X:\..., \... or \\server\...
bool IsRootedPath(std::u16string_view path) {
  return (path.size() >= 2 && path[1] == u':') || (!path.empty() && path[0] == u'\\');
}

// Just these spellings count; any other text, "true" included, leaves the run checks in charge.
bool IsForceOn(const std::u16string& v) { return v == u"1" || v == u"YES" || v == u"Yes" || v == u"yes"; }

// A silent run gets no box, since nobody may be there to close it and the process would wait. The
// parser is passed as non-const because IsSilent stores its answer.
void ErrorBox(CommandLineParser& args, const std::u16string& text) {
  if (!args.IsSilent()) MessageBoxW(nullptr, text.c_str(), u"Error", MB_ICONSTOP);
}

}  // namespace

CommandLineParser::CommandLineParser(std::u16string_view argumentText) {
  instlib::cmd::wparser parser;
  parser.stripQuotes = true;
  tokens_ = parser.Split(argumentText);
}

bool CommandLineParser::IsSilent() {
  // State 1 means the tokens have not been searched yet. The search leaves 0 for silent or -1 for
  // not silent, so it happens at most once. The switch must be a whole token in exactly this
  // spelling.
  if (silentState_ == 1) {
    silentState_ = -1;
    for (const auto& t : tokens_)
      if (t == u"--silent") silentState_ = 0;
  }
  return silentState_ == 0;
}

std::u16string CommandLineParser::PassthroughValue() const {
  static constexpr std::u16string_view marker = u"--passthrough=";
  for (const auto& t : tokens_) {
    // The marker may stand anywhere in a token, and the first token that has it decides. Double
    // quotes are peeled before single ones at both ends, so "'A=1'" becomes A=1, while quotes
    // inside the value stay.
    const auto at = t.find(marker);
    if (at == std::u16string::npos) continue;
    std::u16string v = t.substr(at + marker.size());
    auto dropFront = [&](char16_t q) { while (!v.empty() && v.front() == q) v.erase(0, 1); };
    auto dropBack = [&](char16_t q) { while (!v.empty() && v.back() == q) v.pop_back(); };
    dropFront(u'"');
    dropFront(u'\'');
    dropBack(u'"');
    dropBack(u'\'');
    return v;
  }
  return {};
}

// Returns 0 when the process ran to its end, with its own result in exitCode. Otherwise it returns
// an error, and exitCode holds an error number instead of a process result. Callers must test the
// return value first.
DWORD RunProcess(const std::u16string& program, const std::u16string& arguments,
                 const std::u16string& workingFolder, DWORD timeout, DWORD& exitCode) {
  // The program is quoted because CreateProcessW gets no separate application name and must find
  // it at the head of this text. The text is a local, writable string since CreateProcessW may
  // modify it.
  std::u16string commandLine = u"\"" + program + u"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                      &info)) {
    exitCode = GetLastError();
    return exitCode;
  }
  // Closed as this returns, the process before its thread.
  win32::ScopedHandle thread(info.hThread), process(info.hProcess);
  DWORD result = 0;
  if (WaitForSingleObject(info.hProcess, timeout) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(info.hProcess, &exitCode)) {
    exitCode = GetLastError();
    // A wait that times out need not set a last error, so a zero is turned into a general failure;
    // returning 0 would claim that the process had finished.
    result = exitCode ? exitCode : ERROR_GEN_FAILURE;
  }
  return result;
}

// True means only that the process was started and ended; the caller judges exitCode. The working
// folder must be empty or end in a backslash, because a relative path is appended to it directly.
bool RunPrerequisite(const std::u16string& runPath, const std::u16string& arguments,
                     const std::u16string& workingFolder, DWORD& exitCode) {
  // A relative path names a file of the medium, beside the bootstrapper.
  const std::u16string path = IsRootedPath(runPath) ? runPath : workingFolder + runPath;
  std::u16string program = path, args = arguments;
  if (runPath.size() >= 4) {
    std::u16string ext = runPath.substr(runPath.size() - 4);
    for (auto& c : ext)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (ext == u".MSI") {
      program = std::u16string(kSystemFolder) + u"msiexec.exe";
      args = u"/i \"" + path + u"\" " + arguments;
    }
  }
  Trace() << u"execution line: " << program << u" " << args;
  return RunProcess(program, args, workingFolder, INFINITE, exitCode) == 0;
}

// C:\kit\Install.exe leads to C:\kit\Install.ini if that is a file, otherwise to C:\kit\setup.ini.
// The fallback is not tested for existence, as IniHandler loads defaults for a missing file.
std::u16string ConfigurationPath(const std::u16string& programPath) {
  const auto slash = programPath.rfind(u'\\');
  const std::u16string folder = slash == std::u16string::npos ? u"" : programPath.substr(0, slash + 1);
  std::u16string name = slash == std::u16string::npos ? programPath : programPath.substr(slash + 1);
  // The dot is searched in the bare name, so dots in folder names do no harm.
  if (const auto dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
  if (name.empty()) name = u"setup";
  const std::u16string path = folder + name + u".ini";
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return folder + u"setup.ini";
  return path;
}

int BootstrapperMain(std::u16string_view argumentText, const std::u16string& programPath) {
  CommandLineParser args(argumentText);
  Trace() << u"Bootstrapper Application started";
  const std::u16string iniPath = ConfigurationPath(programPath);
  // Keeps the closing backslash, which later concatenations depend on. Without a backslash, npos +
  // 1 wraps to 0 and the folder is empty.
  const std::u16string folder = iniPath.substr(0, iniPath.rfind(u'\\') + 1);
  Trace() << u"IniFile Path: " << iniPath;
  Trace() << u"Creating ini handler...";
  std::unique_ptr<IniHandler> ini;
  try {
    ini = std::make_unique<IniHandler>(iniPath);
  } catch (const std::exception& e) {
    const std::string what = e.what();
    Trace() << u"Error during read of setup.ini. Check if file exists and have the expected format. "
            << std::u16string(what.begin(), what.end());
    return 1;
  }
  SetActiveConfiguration(ini.get());
  // Declared after ini and therefore destroyed before it, on every return path, so the active
  // pointer is cleared while the handler still exists.
  struct Deactivate {
    ~Deactivate() { SetActiveConfiguration(nullptr); }
  } deactivate;
  // Reads the handler's current variables at each call, so conditions see what earlier
  // prerequisites assigned.
  const VariableLookup lookup = [&](const std::u16string& name) { return ini->LookupVariable(name); };

  if (!CheckRequirements(ini->requirementNames(), ini->requirementValues(), lookup)) {
    Trace() << u"Bootstrapper error. Requirements not met.";
    ErrorBox(args, ini->Localize(ini->Read(u"Requirements", u"FailMessage",
                                           u"Error. Requirements not met. Check the INI file.")));
    return -1;
  }

  std::u16string line;
  try {
    line = u" /I  \"" + folder + ini->msiFileName() + u"\" ";
    Trace() << u"Current Command-line: " << line;
    // The reinstall mode is added only when this is not a first run; a first installation goes
    // without it.
    if (!ini->IsFirstRun() && !ini->reinstallMode().empty()) {
      Trace() << u"Product Already Installed, entering reinstallMode... ";
      line += u" REINSTALLMODE=" + ini->reinstallMode() + u" ";
      Trace() << u"Current Command-line: " << line;
    }
    auto add = [&](const std::u16string& option, const char16_t* label) {
      if (option.empty()) return;
      line += option;
      Trace() << label << line;
    };
    add(ini->displayOption(), u"Command-line with display options: ");
    add(ini->logOption(), u"Command-line with logging options: ");
    add(ini->transformOption(), u"Command-line with trasforms options: ");
    add(ini->languageOption(), u"Command-line with language options: ");
    add(ini->commandLineOption(), u"Command-line with Additional CommandLine options: ");
    line += args.PassthroughValue() + u" ";
    Trace() << u"Command-line with bootstrapper passthrough string: " << line;
    line += ini->PropertyString();
    Trace() << u"Command-line with Property String: " << line;
  } catch (const std::exception&) {
    Trace() << u"Error during read of setup.ini. Check if file exists and have the expected format.";
    return 1;
  }

  try {
    Trace() << u"looping prerequisites.";
    const bool forced = IsForceOn(ini->forcePrerequisites());
    // The per-prerequisite lists are parallel and read with the same index without a bounds check,
    // so the loader must keep them equally long. Order matters: conditions and run checks are
    // evaluated just before each entry, after the earlier ones have changed variables or the
    // machine.
    for (std::size_t i = 0; i < ini->prerequisites().size(); ++i) {
      const std::u16string& run = ini->prerequisites()[i];
      Trace() << u"line: " << run;
      Trace() << u"condition: " << ini->conditions()[i];
      if (!PlatformMatches(ini->platforms()[i])) {
        Trace() << u"platform: skip";
        continue;
      }
      Trace() << u"platform: match";
      if (!ConditionHolds(ini->conditions()[i], lookup)) {
        Trace() << u"condition: false";
        continue;
      }
      Trace() << u"condition: true";
      if (!NeedsRun(ini->runChecks()[i], forced, ini->IsFirstRun())) {
        Trace() << u"execute: false";
        continue;
      }
      Trace() << u"execute: true";
      // Placeholders are replaced literally: a $ in a property value stays as written.
      std::u16string arguments = ini->cmdOptions()[i];
      // The suppressed reboot keeps a prerequisite package from restarting the machine before its
      // result is recorded here.
      ReplaceAll(arguments, u"$(PropertyArray)", ini->PropertyString() + u" REBOOT=ReallySuppress");
      const std::u16string temp = ini->TempFolder();
      // The form with the backslash goes first so that the separator is consumed with the
      // placeholder. In the other order it would remain behind the folder and be doubled if the
      // folder already ends in one.
      ReplaceAll(arguments, u"$(TempFolder)\\", temp);
      ReplaceAll(arguments, u"$(TempFolder)", temp);
      Trace() << u"Calling prereq: " << run << u" " << arguments;
      DWORD code = 0;
      // A prerequisite that could not be run ends the installation even if it has a variable to
      // set.
      if (!RunPrerequisite(run, arguments, folder, code)) {
        Trace() << u"Prereq: " << run << u" " << arguments << u" failed";
        ErrorBox(args, ini->failMessages()[i]);
        return 1;
      }
      Trace() << u"Prerequisite terminated with exit code " << code;
      const std::u16string& variable = ini->setVariables()[i];
      // With exit code 1603, an entry with a variable sets it to false and the loop goes on; an
      // entry without one stops everything. Codes 0 and 3010 both count as success.
      if (code != 0 && code != kRebootRequired) {
        if (variable.empty()) {
          ErrorBox(args, ini->failMessages()[i]);
          return 1;
        }
        ini->AssignVariable(variable, false);
        continue;
      }
      if (!variable.empty()) ini->AssignVariable(variable, true);
      // Only a flag is set, so the remaining prerequisites still run and one restart can serve
      // them all. The check after the loop then holds back the main package.
      if (code == kRebootRequired) ini->AssignVariable(u"ERROR_SUCCESS_REBOOT_REQUIRED", true);
    }

    if (ini->LookupVariable(u"ERROR_SUCCESS_REBOOT_REQUIRED")) {
      if (!args.IsSilent())
        MessageBoxW(nullptr,
                    u"One of the prerequisites has requested a reboot to complete its installation."
                    u"\n\t\t\t\t\t\t\t\tThe main installation will not proceed. Make sure to restart "
                    u"the computer and then start this bootstrapper again.",
                    u"Reboot required", 0);
      return static_cast<int>(kRebootRequired);
    }

    DWORD code = 0;
    // The return value tells whether msiexec ran at all, code what it reported. A package that
    // fails with 1603 gives started 0 and code 1603, and so reaches the mapping below.
    const DWORD started = RunProcess(std::u16string(kSystemFolder) + u"msiexec.exe", line, folder,
                                     INFINITE, code);
    Trace() << u"Msiexec called, exiting...";
    // msiexec's own result decides: 3010 passes on, anything but 0 is a failure.
    if (started != 0) {
      Trace() << u"msiexec could not be started: error " << started;
      return 1;
    }
    Trace() << u"msiexec exit code " << code;
    if (code == kRebootRequired) return static_cast<int>(kRebootRequired);
    return code == 0 ? 0 : 1;
  } catch (const std::exception&) {
    Trace() << u"Error execution of msiexec. Check if Windows installer is available on client "
               u"machine and command-line has correct arguments.";
    return 1;
  }
}

}  // namespace installstarter
