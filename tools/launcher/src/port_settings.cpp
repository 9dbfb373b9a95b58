/*
 * Lets the user edit the send method and the fax directory, stored either in a port's
 * configuration file or in the registry. EditPortSettings loads a PortSettings, runs a modal
 * dialog on it and writes it back only after OK. Both dialogs reach that one object through a
 * window property, and both browse directories with FillDirectoryList and ChangeDirectoryFromList,
 * told apart by a control id base of 0 or 1000. Choosing the Notes method may open the second
 * dialog, which asks for a directory holding the needed files before the first one closes.
 */
#include "launcher/port_settings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../rc/launcher_ids.h"
#include "launcher/launcher.h"
#include "launcher/record.h"
#include "win32/button.h"
#include "win32/dialog.h"
#include "win32/environment.h"
#include "win32/listbox.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/resources.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kSettingsKey = u"SOFTWARE\\Zelbrin\\FaxMon";
constexpr std::size_t kMaxDir = 259;

// The settings one dialog edits.
struct PortSettings {
  // Stays 1 when neither the file nor the registry yields a method.
  std::int32_t sendMethod = 1;
  std::u16string faxDir, lotusDir;
  std::int32_t code = 9;
};

struct RadioMethod {
  int button;
  std::int32_t method;
};
// Method 1 has no button, so a stored 1 shows as no button checked.
constexpr RadioMethod kRadios[] = {
    {IDC_MAIN_CLIENT, 7}, {IDC_MAPI, 0}, {IDC_OUTLOOK, 8}, {IDC_NOTES, 6}, {IDC_NONE, 2}};

std::u16string LoadText(UINT id) {
  WCHAR text[512] = {};
  const int n = LoadStringW(GetModuleHandleW(nullptr), id, text, 512);
  return std::u16string(text, n > 0 ? n : 0);
}

// Returns at most 259 characters, because the size passed to GetDlgItemTextW counts the
// terminating NUL; longer text is cut.
std::u16string ItemText(HWND dialog, int id) {
  WCHAR text[kMaxDir + 2] = {};
  GetDlgItemTextW(dialog, id, text, kMaxDir + 1);
  return text;
}

// "C:\a\b\" -> "C:\a\b"; a drive's root keeps its backslash.
std::u16string Normal(std::u16string path) {
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  // A bare "C:" gets its backslash because ListDirectory refuses paths shorter than three
  // characters.
  if (path.size() == 2 && path[1] == u':') path += u'\\';
  return path;
}

// "C:\a\b" is cut to "C:\a\" and normalised to "C:\a"; "C:\a" gives "C:\", which stays its own
// parent.
std::u16string Parent(const std::u16string& path) {
  const auto slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos) return path;
  return Normal(path.substr(0, slash + 1));
}

// `dir` must not be empty, since its last character is read; the test avoids a double backslash
// after a drive's root.
std::u16string Join(const std::u16string& dir, const std::u16string& name) {
  return dir.back() == u'\\' ? dir + name : dir + u"\\" + name;
}

// Collects the subdirectories in brackets, then "[..]" unless at a root, then the path's own
// drive. False when the path has no drive letter, does not map to a directory or cannot be read to
// the end; `entries` may then be partly filled.
bool ListDirectory(const std::u16string& path, std::vector<std::u16string>& entries) {
  std::string native;
  std::error_code ec;
  if (path.size() < 3 || path[1] != u':' || !win32::MapPath(path, native) || !fs::is_directory(native, ec))
    return false;
  for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) entries.push_back(u"[" + win32::Utf8ToUtf16(it->path().filename().string()) + u"]");
  if (ec) return false;
  if (path.size() > 3) entries.push_back(u"[..]");
  // Setting bit 0x20 makes the drive letter lower case, so "C:\" yields "[-c-]".
  entries.push_back(std::u16string(u"[-") + static_cast<char16_t>(path[0] | 0x20) + u"-]");
  return true;
}

// The window only borrows the pointer. The object lives in EditPortSettings, whose modal call
// returns after the dialog is gone.
void SetSettings(HWND dialog, const char16_t* prop, PortSettings* settings) {
  SetPropW(dialog, prop, reinterpret_cast<HANDLE>(settings));
}
PortSettings* Settings(HWND dialog, const char16_t* prop) {
  return reinterpret_cast<PortSettings*>(GetPropW(dialog, prop));
}

void ShowNotesFilesMissing(HWND dialog) {
  MessageBoxW(dialog, LoadText(IDS_NOTES_FILES_MISSING).c_str(), LoadText(IDS_FILES_NOT_FOUND).c_str(),
              MB_OK | MB_ICONERROR);
}

// Ends with 1 only after a complete directory was stored in the shared settings; cancelling ends
// with 2 and leaves `lotusDir` as it was.
INT_PTR CALLBACK LotusDirDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  constexpr int kBase = 1000;
  switch (message) {
    case WM_INITDIALOG: {
      auto* settings = reinterpret_cast<PortSettings*>(lParam);
      SetSettings(dialog, u"DIRFRM", settings);
      SetWindowTextW(dialog, LoadText(IDS_SEARCHING_LOTUS).c_str());
      FillDirectoryList(kBase, dialog, settings->lotusDir);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_LOTUS_LIST && HIWORD(wParam) == LBN_DBLCLK) {
        ChangeDirectoryFromList(kBase, dialog);
      } else if (LOWORD(wParam) == IDOK) {
        const std::u16string dir = ItemText(dialog, IDC_LOTUS_PATH);
        if (LotusDirectoryComplete(dir)) {
          Settings(dialog, u"DIRFRM")->lotusDir = dir;
          EndDialog(dialog, 1);
        } else {
          ShowNotesFilesMissing(dialog);  // stays open for another choice
        }
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 2);
      }
      return TRUE;
    case WM_DESTROY:
      RemovePropW(dialog, u"DIRFRM");
      return FALSE;
    default:
      return FALSE;
  }
}

// The send method of an OK in the port settings dialog.
std::int32_t ChosenMethod(HWND dialog, PortSettings& settings) {
  // With code 10 the buttons are not consulted: a stored 1 is kept and any other method, say 7,
  // becomes 2.
  if (settings.code == 10) return settings.sendMethod == 1 ? 1 : 2;
  for (const auto& r : kRadios) {
    if (IsDlgButtonChecked(dialog, r.button) != BST_CHECKED) continue;
    if (r.method != 6 || LotusDirectoryComplete(settings.lotusDir)) return r.method;
    ShowNotesFilesMissing(dialog);
    // Method 6 is returned only if the nested dialog ended with a complete directory; cancelling
    // it falls back to 2.
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOTUS_DIR), dialog, LotusDirDlgProc,
                           reinterpret_cast<LPARAM>(&settings)) == 1
               ? 6
               : 2;
  }
  // No button checked: the stored method (1, the configured program) stays.
  return settings.sendMethod;
}

// OK copies the directory and the method into the settings before the dialog ends; cancelling
// changes nothing in them.
INT_PTR CALLBACK PortSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* settings = reinterpret_cast<PortSettings*>(lParam);
      SetSettings(dialog, u"PRNFRM", settings);
      for (const auto& r : kRadios)
        if (settings->code == 9 && r.method == settings->sendMethod) CheckDlgButton(dialog, r.button, BST_CHECKED);
      FillDirectoryList(0, dialog, settings->faxDir);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_DIR_LIST && HIWORD(wParam) == LBN_DBLCLK) {
        ChangeDirectoryFromList(0, dialog);
      } else if (LOWORD(wParam) == IDOK) {
        PortSettings* settings = Settings(dialog, u"PRNFRM");
        settings->faxDir = ItemText(dialog, IDC_DIR_PATH);
        settings->sendMethod = ChosenMethod(dialog, *settings);
        EndDialog(dialog, 1);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 2);
      }
      return TRUE;
    case WM_DESTROY:
      RemovePropW(dialog, u"PRNFRM");
      return FALSE;
    default:
      return FALSE;
  }
}

// The returned length includes the NUL, so a value above 1024 means the result did not fit; the
// text is then used unexpanded, as it is on failure.
std::u16string Expand(const std::u16string& text) {
  WCHAR out[1024] = {};
  const DWORD n = ExpandEnvironmentStringsW(text.c_str(), out, 1024);
  return n > 0 && n <= 1024 ? std::u16string(out) : text;
}

std::u16string ReadString(HKEY key, const char16_t* name) {
  WCHAR text[kMaxDir + 1] = {};
  // One WCHAR is held back, so the zeroed buffer still ends in a NUL when the stored value has
  // none. A value too long for the rest fails the query and reads as empty.
  DWORD type = 0, size = sizeof text - sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  return Expand(text);
}

void WriteString(HKEY key, const char16_t* name, const std::u16string& value) {
  // The byte count includes the NUL: "C:\" is stored as (3 + 1) * 2 = 8 bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

}  // namespace

// True only when all three library files lie directly in the directory; one that cannot be mapped
// or listed yields false.
bool LotusDirectoryComplete(const std::u16string& directory) {
  std::string native;
  if (directory.empty() || !win32::MapPath(directory, native)) return false;
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string n = it->path().filename().string();
    // Names are compared in lower case because the native file system may tell "NNOTES.DLL" from
    // "nnotes.dll".
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    names.insert(n);
  }
  return names.count("nnotes.dll") && names.count("vantorelmenu.dll") && names.count("vantorelext.dll");
}

// Fills list box base + 3000 and shows the directory in base + 5000 and base + 3001.
// ChangeDirectoryFromList later reads base + 5000 as the current directory, so list and text have
// to change together.
void FillDirectoryList(int base, HWND dialog, const std::u16string& path) {
  std::u16string dir = Normal(path);
  std::vector<std::u16string> entries;
  if (!ListDirectory(dir, entries)) {
    // Falls back to the root of the same drive, so a missing "D:\gone" shows "D:\"; a path without
    // a drive, such as an empty setting, shows "C:\".
    dir = (dir.size() >= 2 && dir[1] == u':') ? dir.substr(0, 2) + u"\\" : std::u16string(u"C:\\");
    // A listing that failed midway may have left entries behind.
    entries.clear();
    ListDirectory(dir, entries);
  }
  SendDlgItemMessageW(dialog, base + 3000, LB_RESETCONTENT, 0, 0);
  for (const auto& e : entries)
    SendDlgItemMessageW(dialog, base + 3000, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
  SetDlgItemTextW(dialog, base + 5000, dir.c_str());
  SetDlgItemTextW(dialog, base + 3001, dir.c_str());
}

void ChangeDirectoryFromList(int base, HWND dialog) {
  const LRESULT sel = SendDlgItemMessageW(dialog, base + 3000, LB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  WCHAR entry[kMaxDir + 3] = {};
  // LB_GETTEXT takes no buffer size, so the length is checked first; 259 characters and the NUL
  // fit into the 262 of `entry`.
  if (SendDlgItemMessageW(dialog, base + 3000, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0) > static_cast<LRESULT>(kMaxDir)) return;
  SendDlgItemMessageW(dialog, base + 3000, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(entry));
  std::u16string e = entry;
  if (e.size() < 3 || e.front() != u'[' || e.back() != u']') return;
  const std::u16string current = ItemText(dialog, base + 5000);
  std::u16string next;
  // In "C:\a", "[..]" leads to "C:\", "[-c-]" to "c:\" and "[b]" to "C:\a\b".
  if (e == u"[..]") next = Parent(current);
  else if (e.size() == 5 && e[1] == u'-' && e[3] == u'-') next = std::u16string(1, e[2]) + u":\\";
  else next = Join(current, e.substr(1, e.size() - 2));
  // A longer path would be cut when ItemText reads it back, so the list stays where it is.
  if (next.size() > kMaxDir) return;
  FillDirectoryList(base, dialog, next);
}

// Returns kConfigRewritten when the file was written, otherwise the method now in the settings,
// which after a cancel is the loaded one. If the registry key cannot be opened or created, it
// returns 1 without showing a dialog.
std::int32_t EditPortSettings(const std::string& path, std::int32_t code) {
  PortSettings settings;
  settings.code = code;
  // A path that is empty or cannot be opened for reading selects the registry instead.
  const bool fileMode = !path.empty() && std::ifstream(NativeFilePath(path), std::ios::binary).good();
  win32::ScopedHKey key;
  if (fileMode) {
    PortConfig config;
    if (ReadPortConfig(path, config)) {
      settings.sendMethod = config.sendMethod;
      settings.faxDir = win32::Utf8ToUtf16(config.defaultDir);
      settings.lotusDir = win32::Utf8ToUtf16(config.lotusDir);
    }
  } else {
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(),
                        &disposition) != ERROR_SUCCESS)
      return 1;
    // A key that was just created holds no values yet, so the defaults stay.
    if (disposition == REG_OPENED_EXISTING_KEY) {
      DWORD method = 0, type = 0, size = sizeof method;
      if (RegQueryValueExW(key.get(), u"SendMethod", nullptr, &type, reinterpret_cast<BYTE*>(&method), &size) ==
              ERROR_SUCCESS &&
          type == REG_DWORD)
        settings.sendMethod = static_cast<std::int32_t>(method);
      settings.faxDir = ReadString(key.get(), u"DefaultDir");
      settings.lotusDir = ReadString(key.get(), u"LotusDir");
    }
  }
  const WORD dialogId = code == 9 ? IDD_PORT_SETTINGS : IDD_PORT_DIRECTORY;
  const INT_PTR answer = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialogId), nullptr,
                                         PortSettingsDlgProc, reinterpret_cast<LPARAM>(&settings));
  std::int32_t result = settings.sendMethod;
  if (answer == 1) {
    if (fileMode) {
      PortConfig config{settings.sendMethod, win32::Utf16ToUtf8(settings.faxDir), win32::Utf16ToUtf8(settings.lotusDir)};
      if (WritePortConfig(path, config)) result = kConfigRewritten;
    } else {
      const DWORD method = static_cast<DWORD>(settings.sendMethod);
      RegSetValueExW(key.get(), u"SendMethod", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&method), sizeof method);
      WriteString(key.get(), u"DefaultDir", settings.faxDir);
      WriteString(key.get(), u"LotusDir", settings.lotusDir);
    }
  }
  return result;
}

}  // namespace launcher
