/*
 * Locates the old client through its uninstall string, ends its running programs, then removes its
 * traces in a fixed order. MigratorMain derives the folder from that string and stops processes
 * only if IsOldClientFolder accepts it; RemoveManually reads and checks the string again on its
 * own. The folder must be worked out before the uninstall key is deleted, because that key is its
 * only source. Failures below travel as exceptions or false, and MigratorMain turns the outcome
 * into the exit code.
 */
#include "oldversionmigrator/migrator.h"

#include <algorithm>
#include <vector>

#include "installstarter/bootstrapper.h"
#include "installstarter/conditions.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/find_file.h"
#include "win32/handles.h"
#include "win32/path_map.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/scoped_generic.h"
#include "win32/scoped_hkey.h"
#include "win32/toolhelp.h"
#include "win32/utf.h"

namespace oldversionmigrator {
namespace {

// Selects the 32-bit registry view, which 64-bit Windows keeps apart from the 64-bit one under
// HKLM\Software. Reads, writes and the key deletion must agree on it, or they would work on
// different keys.
constexpr REGSAM kView = KEY_WOW64_32KEY;
constexpr const char16_t* kUninstallParent = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char16_t* kUninstallKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zovaderoriviza";
constexpr const char16_t* kSharedDlls = u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr const char16_t* kApplets = u"Software\\Vantorel AG\\Tpx\\Applets";

std::string Text(const std::u16string& s) { return win32::Utf16ToUtf8(s); }

// Changes ASCII letters only, so the length stays the same and a position found in the result is
// valid in the original string.
std::u16string Upper(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// A missing value reads as empty text, which MigratorMain takes to mean there is no old client.
std::u16string UninstallString() {
  return installstarter::ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, u"UninstallString", u"", kView);
}

// The image name without ".exe", as the process list of this system shows programs.
bool SameImage(const std::u16string& listed, const std::u16string& image) {
  const std::u16string a = Upper(listed), b = Upper(image);
  return a == b || a + u".EXE" == b;
}

// Whether the program of process `pid` lies in `folder` or below it (a process that ended or
// cannot be read: no).
bool ProgramInFolder(DWORD pid, const std::u16string& folder) {
  win32::ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  std::vector<WCHAR> image(32768);
  // On input the buffer's capacity, on success the length of the path without its terminator; the
  // string is built from that length.
  DWORD size = static_cast<DWORD>(image.size());
  const BOOL read = QueryFullProcessImageNameW(process.get(), 0, image.data(), &size);
  process.reset();
  std::u16string program, within;
  if (!read || !win32::FullWindowsPath(std::u16string(image.data(), size), program) ||
      !win32::FullWindowsPath(folder, within))
    return false;
  while (!within.empty() && within.back() == u'\\') within.pop_back();
  // The closing backslash makes the prefix end at a folder boundary: "C:\Old\Client\" (14
  // characters) matches "C:\Old\Client\veldra.exe" but not "C:\Old\Client2\veldra.exe".
  within += u'\\';
  return program.size() > within.size() &&
         win32::NamesEqualIgnoreCase(std::u16string_view(program).substr(0, within.size()), within);
}

// Works in two passes: the value names are collected first and the counts written afterwards, so
// the enumeration by index does not run while values change. A key that cannot be opened is
// skipped quietly, and RemoveManually carries on.
void LowerSharedCounts() {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_READ | kView, key.receive()) != ERROR_SUCCESS) return;
  std::vector<std::u16string> names;
  std::vector<WCHAR> name(32768);
  for (DWORD i = 0;; ++i) {
    // RegEnumValueW overwrites this with the length of the name it returned, so it has to be set
    // again before the next call.
    DWORD cch = 32767;
    const LSTATUS rc = RegEnumValueW(key.get(), i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_SUCCESS) names.emplace_back(name.data(), cch);
  }
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_WRITE | kView, key.receive()) != ERROR_SUCCESS) return;
  for (const auto& n : names) {
    if (Upper(n).find(u"VANTOREL") == std::u16string::npos) continue;
    // A stored 5 becomes 4. A stored 1 gives 0, a missing value gives -1 and 250 gives 249; these
    // fall outside 1 to 100 and are written as 1. An entry is therefore never deleted or brought
    // down to zero here.
    int32_t count = installstarter::ReadDword(HKEY_LOCAL_MACHINE, kSharedDlls, n, 0, kView) - 1;
    if (count < 1 || count > 100) count = 1;
    const DWORD value = static_cast<DWORD>(count);
    RegSetValueExW(key.get(), n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  }
}

// Appends the files and subfolders below `folder` by recursion, but not `folder` itself, which
// RemoveFolderTree deletes last. A folder that cannot be listed adds nothing.
void Collect(const std::u16string& folder, std::vector<std::u16string>& files,
             std::vector<std::u16string>& folders) {
  const std::u16string base = folder.empty() || folder.back() == u'\\' ? folder : folder + u'\\';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((base + u"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::u16string name = data.cFileName;
    // Skips the "." and ".." entries; without this the recursion would re-enter the same folder or
    // climb to its parent.
    if (name.empty() || name.back() == u'.') continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      folders.push_back(base + name);
      Collect(base + name, files, folders);
    } else {
      files.push_back(base + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

std::u16string FolderOfUninstallString(const std::u16string& uninstallString) {
  std::u16string s;
  for (char16_t c : uninstallString)
    if (c != u'"') s += c;
  if (const auto exe = Upper(s).find(u".EXE"); exe != std::u16string::npos) s.resize(exe);
  if (const auto slash = s.rfind(u'\\'); slash != std::u16string::npos) s.resize(slash);
  return s;
}

bool IsOldClientFolder(const std::u16string& folder) {
  std::u16string full;
  if (!win32::FullWindowsPath(folder, full)) return false;
  while (full.size() > 3 && full.back() == u'\\') full.pop_back();
  const std::u16string upper = Upper(full);
  // A drive root or share root, and the system's own folders.
  if (upper.size() <= 3 || upper.rfind(u"\\\\", 0) == 0) return false;
  // Drops the drive letter and colon, so "D:\Program Files" is refused just like "C:\Program
  // Files". Only the whole remainder is compared: a subfolder such as "\PROGRAM FILES\X" passes on
  // to the checks below.
  const std::u16string tail = upper.substr(2);
  for (const char16_t* system : {u"\\WINDOWS", u"\\WINDOWS\\SYSTEM32", u"\\WINDOWS\\SYSWOW64",
                                 u"\\PROGRAM FILES", u"\\PROGRAM FILES (X86)"})
    if (tail == system) return false;
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const DWORD program = GetFileAttributesW((full + u"\\veldra.exe").c_str());
  return program != INVALID_FILE_ATTRIBUTES && !(program & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns without a word when no snapshot can be taken or no matching process runs, so a caller
// sees an exception only after taskkill was tried.
void StopProcess(const std::u16string& imageName, const std::u16string& folder, std::ostream& out) {
  win32::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  bool found = false;
  // A program of the same name elsewhere (the new client, say) is none of the old folder's.
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more && !found; more = Process32NextW(snapshot.get(), &entry))
    found = SameImage(entry.szExeFile, imageName) && ProgramInFolder(entry.th32ProcessID, folder);
  snapshot.reset();
  if (!found) return;
  out << "killing: " << Text(imageName) << "\n";
  // Only the processes whose program lies in the old folder: never a process by name alone.
  const std::u16string program = std::u16string(installstarter::kSystemFolder) + u"taskkill.exe";
  const std::u16string arguments = u"/f /im " + imageName + u" /fi \"FOLDER eq " + folder + u"\"";
  out << "ready to execute: " << Text(u"\"" + program + u"\" " + arguments) << "\n";
  DWORD exitCode = 0;
  const DWORD started = installstarter::RunProcess(program, arguments, u"", INFINITE, exitCode);
  out << "taskkill error code: " << started << "\n";
  out << "taskkill exit code: " << exitCode << "\n";
  // The start result comes first: if taskkill did not start, exitCode still holds its initial 0
  // and would look like success.
  if (started != 0) throw StopFailure(started);
  if (exitCode != 0) throw StopFailure(exitCode);
}

// Deletes files first, then subfolders, then the folder itself, because RemoveDirectoryW takes
// only empty directories. A failed deletion is counted and the rest still go on, so as much as
// possible is removed.
bool RemoveFolderTree(const std::u16string& folder, std::ostream& out) {
  out << "path to kill: " << Text(folder) << "\n";
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  try {
    std::vector<std::u16string> files, folders;
    Collect(folder, files, folders);
    int failures = 0;
    for (const auto& f : files) failures += DeleteFileW(f.c_str()) ? 0 : 1;
    // A subfolder's path is longer than its parent's, so longest first means deepest first:
    // "C:\Old\Client\sub\deep" (22 characters) goes before "C:\Old\Client\sub" (17).
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& f : folders) failures += RemoveDirectoryW(f.c_str()) ? 0 : 1;
    return RemoveDirectoryW(folder.c_str()) && failures == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The steps run from uninstall key to shared counts, folder and applet value. A failure at the key
// or the folder returns at once and leaves the later steps undone.
bool RemoveManually(std::ostream& out) {
  try {
    const std::u16string uninstall = UninstallString();
    out << "uninstall program failed. attempting to remove manually\n";
    const std::u16string folder = FolderOfUninstallString(uninstall);
    // Checked before anything is touched: a folder that is not plainly the old client's is kept.
    if (!IsOldClientFolder(folder)) {
      out << "refusing to remove folder: " << Text(folder) << "\n";
      return false;
    }
    win32::ScopedHKey parent;
    LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallParent, 0, KEY_ALL_ACCESS | kView, parent.receive());
    if (rc == ERROR_SUCCESS) {
      rc = RegDeleteKeyW(parent.get(), u"Zovaderoriviza");
    }
    if (rc != ERROR_SUCCESS) {
      out << "failed to delete key: " << Text(kUninstallKey) << "\n";
      return false;
    }
    LowerSharedCounts();
    if (!RemoveFolderTree(folder, out)) {
      out << "failed to kill folder\n";
      return false;
    }
    win32::ScopedHKey applets;
    // The applet entry is optional: a missing key or value does not turn the result into a
    // failure.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kApplets, 0, KEY_ALL_ACCESS | kView, applets.receive()) == ERROR_SUCCESS) {
      RegDeleteValueW(applets.get(), u"Zovaderoriviza");
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int MigratorMain(std::ostream& out) {
  try {
    const std::u16string uninstall = UninstallString();
    // Without an uninstall string there is nothing to remove, which counts as success and prints
    // nothing.
    if (uninstall.empty()) return 0;
    const std::u16string folder = FolderOfUninstallString(uninstall);
    // Keeps processes running when RemoveManually is going to refuse the folder. If stopping
    // veldra.exe throws, launcher.exe is not tried and control goes straight to the removal.
    if (IsOldClientFolder(folder)) {
      StopProcess(u"veldra.exe", folder, out);
      StopProcess(u"launcher.exe", folder, out);
    }
  } catch (const std::exception&) {
    // a failed stop: the removal is attempted anyway
  }
  return RemoveManually(out) ? 0 : kRemovalFailed;
}

}  // namespace oldversionmigrator
