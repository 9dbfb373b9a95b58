// The port settings dialogs, driven through the UI test driver as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../rc/launcher_ids.h"
#include "launcher/port_settings.h"
#include "launcher/record.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/button.h"
#include "win32/dialog.h"
#include "win32/listbox.h"
#include "win32/locale.h"
#include "win32/message.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/registry_text.h"
#include "win32/resources.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace {

namespace fs = std::filesystem;

// Runs EditPortSettings against config files or the registry while the driver plays the user. The
// function returns only when its dialog closes, so each dialog's actions are handed to
// ExpectDialog beforehand and run while the call is in progress.
class PortSettingsDialog : public testing_support::RootTest {
 protected:
  // The native folder of a Windows path, made.
  static fs::path Folder(const std::string& windowsPath) {
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    std::string native;
    EXPECT_TRUE(win32::MapPath(win32::Utf8ToUtf16(windowsPath), native)) << windowsPath;
    fs::create_directories(native);
    return native;
  }
  // Writes the same file on every call, replacing the earlier content, and returns its native
  // path. Binary mode keeps the \r\n line ends that the tests compare exactly.
  std::string ConfigFile(const std::string& text) {
    const std::string file = (root() / "FX_00042.CFG").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::u16string Text(HWND dialog, int id) { return ui::Driver::Text(GetDlgItem(dialog, id)); }
  // Reads the entries in display order. LB_GETTEXT is not told the buffer size, so an entry must
  // fit into 299 characters and the terminator.
  static std::vector<std::u16string> Entries(HWND dialog, int id) {
    std::vector<std::u16string> out;
    HWND list = GetDlgItem(dialog, id);
    for (LRESULT i = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
      WCHAR t[300] = {};
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
      out.emplace_back(t);
    }
    return out;
  }
  // Double-clicks the list entry `entry`.
  void Follow(HWND dialog, int listId, const std::u16string& entry) {
    // The start index -1 makes the search cover the list from its first entry, and the whole text
    // has to match. A missing entry ends only this helper, not the calling test.
    HWND list = GetDlgItem(dialog, listId);
    const LRESULT i = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(entry.c_str()));
    ASSERT_GE(i, 0) << win32::Utf16ToUtf8(entry);
    RECT r{};
    // The rectangle is relative to the list box, so its centre is converted to screen coordinates
    // for the mouse.
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    ui_.DoubleClick(ui::Driver::ScreenPoint(list, {(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  }
  ui::Driver ui_;
};

// File mode: the dialog shows the file's settings; OK rewrites the three lines and answers 11.
TEST_F(PortSettingsDialog, FileModeOkRewritesFile) {
  // The subfolder must exist before the dialog opens, since the list shows what is on the disk.
  Folder("C:\\Faxes\\Out");
  // The lines hold the send method, the fax directory and the Lotus directory, here empty. Method
  // 8 is the Outlook button.
  const std::string file = ConfigFile("8\r\nC:\\Faxes\r\n\r\n");
  ui_.ExpectDialog(IDD_PORT_SETTINGS, [&](HWND d) {
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_OUTLOOK), BST_CHECKED);
    EXPECT_EQ(Text(d, IDC_DIR_PATH), u"C:\\Faxes");
    EXPECT_EQ(Text(d, IDC_DIR_EDIT), u"C:\\Faxes");
    // Drives appear as [-c-], the parent as [..] and subfolders in brackets, so Follow needs the
    // brackets as well.
    EXPECT_EQ(Entries(d, IDC_DIR_LIST), (std::vector<std::u16string>{u"[-c-]", u"[..]", u"[Out]"}));
    Follow(d, IDC_DIR_LIST, u"[Out]");
    EXPECT_EQ(Text(d, IDC_DIR_PATH), u"C:\\Faxes\\Out");
    // This choice is stored as 0, and the directory followed above replaces the second line.
    ui_.Click(GetDlgItem(d, IDC_MAPI));
    EXPECT_TRUE(ui_.SavePng(d, VELDRA_BINARY_DIR "/launcher_port_settings.png"));
    ui_.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(launcher::EditPortSettings(file, 9), 11);
  EXPECT_EQ(Read(file), "0\r\nC:\\Faxes\\Out\r\n\r\n");

  // The monitor names the file by its Windows path.
  std::ofstream(Folder("C:\\Temp") / "FX_00007.CFG", std::ios::binary) << "8\r\nC:\\Faxes\r\n\r\n";
  ui_.ExpectDialog(IDD_PORT_SETTINGS, [&](HWND d) {
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_OUTLOOK), BST_CHECKED);
    // Stored as method 2; the directory is not touched and must come back as it was.
    ui_.Click(GetDlgItem(d, IDC_NONE));
    ui_.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(launcher::EditPortSettings("C:\\Temp\\FX_00007.CFG", 9), 11);
  EXPECT_EQ(Read((Folder("C:\\Temp") / "FX_00007.CFG").string()), "2\r\nC:\\Faxes\r\n\r\n");
}

// Cancel writes nothing and answers the stored method; OK without a choice keeps method 1; the
// directory dialog (code 10) stores 2.
TEST_F(PortSettingsDialog, CancelAndUnchangedOk) {
  // file is the content before the dialog and after the content expected once it has closed. 11
  // reports a saved file and is not the method: in the second row the method stays 1 while the
  // answer is 11.
  struct Case {
    const char* file;
    std::int32_t code;
    int button;
    std::int32_t answer;
    const char* after;
  } cases[] = {
      {"6\r\nC:\\\r\nC:\\Notes\r\n", 9, IDCANCEL, 6, "6\r\nC:\\\r\nC:\\Notes\r\n"},
      {"1\r\nC:\\\r\n\r\n", 9, IDOK, 11, "1\r\nC:\\\r\n\r\n"},
      {"7\r\nC:\\\r\n\r\n", 10, IDOK, 11, "2\r\nC:\\\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const std::string file = ConfigFile(c.file);
    // Code 9 opens the full settings dialog and code 10 the one for the directory alone.
    ui_.ExpectDialog(c.code == 9 ? IDD_PORT_SETTINGS : IDD_PORT_DIRECTORY,
                     [&](HWND d) { ui_.Click(GetDlgItem(d, c.button)); });
    EXPECT_EQ(launcher::EditPortSettings(file, c.code), c.answer) << c.file;
    EXPECT_EQ(Read(file), c.after) << c.file;
  }
}

// Registry mode: OK writes SendMethod, DefaultDir and LotusDir; Cancel writes nothing.
TEST_F(PortSettingsDialog, RegistryMode) {
  Folder("C:\\Fax");
  ui_.ExpectDialog(IDD_PORT_SETTINGS, [&](HWND d) { ui_.Click(GetDlgItem(d, IDCANCEL)); });
  // An empty file name selects the registry. No method is stored there yet, so cancelling answers
  // 1.
  EXPECT_EQ(launcher::EditPortSettings("", 9), 1);
  win32::ScopedHKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Zelbrin\\FaxMon", 0, KEY_READ, key.receive()), ERROR_SUCCESS);
  DWORD type, size = 0;
  // Asks only whether the value exists: after Cancel the key is there, but SendMethod must not be.
  EXPECT_NE(RegQueryValueExW(key.get(), u"SendMethod", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // Closes the key so that the same holder can receive it again further down.
  key.reset();

  std::string error;
  ASSERT_EQ(win32::ImportRegistryText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelbrin\\FaxMon]\n"
                                      "\"SendMethod\"=dword:00000002\n\"DefaultDir\"=\"C:\\\\Fax\"\n",
                                      &error),
            ERROR_SUCCESS)
      << error;
  ui_.ExpectDialog(IDD_PORT_SETTINGS, [&](HWND d) {
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_NONE), BST_CHECKED);
    EXPECT_EQ(Text(d, IDC_DIR_PATH), u"C:\\Fax");
    ui_.Click(GetDlgItem(d, IDC_MAIN_CLIENT));
    ui_.Click(GetDlgItem(d, IDOK));
  });
  // A file that does not exist leads to the registry too. Here OK answers the chosen method, 7,
  // and not the 11 of file mode.
  EXPECT_EQ(launcher::EditPortSettings((root() / "no such file").string(), 9), 7);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Zelbrin\\FaxMon", 0, KEY_READ, key.receive()), ERROR_SUCCESS);
  DWORD method = 0;
  // RegQueryValueExW overwrites the size with the length it found, so it is set again before each
  // query. It counts bytes, not characters.
  size = sizeof method;
  EXPECT_EQ(RegQueryValueExW(key.get(), u"SendMethod", nullptr, &type, reinterpret_cast<BYTE*>(&method), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(method, 7u);
  WCHAR dir[64] = {};
  size = sizeof dir;
  EXPECT_EQ(RegQueryValueExW(key.get(), u"DefaultDir", nullptr, &type, reinterpret_cast<BYTE*>(dir), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(dir), u"C:\\Fax");
  size = sizeof dir;
  // The import above sets no LotusDir, so this checks that OK writes the value as well; its text
  // is not compared.
  EXPECT_EQ(RegQueryValueExW(key.get(), u"LotusDir", nullptr, &type, reinterpret_cast<BYTE*>(dir), &size), ERROR_SUCCESS);
}

// Lotus Notes with a folder that lacks the three libraries: the message box of strings 1012 and
// 1011, then the directory dialog, which refuses such a folder too; cancelling it stores 2, and
// choosing a folder with the files stores 6 and that folder.
TEST_F(PortSettingsDialog, LotusDirectoryCheck) {
  Folder("C:\\Empty");
  const fs::path notes = Folder("C:\\Lotus");
  // The files hold only an x, which is enough here: the check is passed by a folder that has these
  // names.
  for (const char* name : {"nnotes.dll", "VantorelMenu.dll", "VantorelExt.dll"}) std::ofstream(notes / name) << "x";

  // The cancelled pass comes first, and the box checks at the end rely on this order.
  for (bool confirm : {false, true}) {
    const std::string file = ConfigFile("7\r\nC:\\\r\nC:\\Empty\r\n");
    ui_.ExpectDialog(IDD_PORT_SETTINGS, [&](HWND d) {
      ui_.Click(GetDlgItem(d, IDC_NOTES));
      // Clicking OK at the end of this handler brings up the box and then the Lotus dialog, so
      // both are announced before that click. The text is only a part of the box's message.
      ui_.ExpectMessageBox(IDOK, u"'nnotes.dll'");
      ui_.ExpectDialog(IDD_LOTUS_DIR, [&](HWND l) {
        EXPECT_EQ(ui::Driver::Text(l), u"Searching Lotus Directory");
        EXPECT_EQ(Text(l, IDC_LOTUS_PATH), u"C:\\Empty");
        if (!confirm) {
          ui_.Click(GetDlgItem(l, IDCANCEL));
          return;
        }
        ui_.ExpectMessageBox(IDOK, u"Please select the correct directory.");
        ui_.Click(GetDlgItem(l, IDOK));  // still the empty folder: refused, stays open
        // The list starts in C:\Empty, so the way to C:\Lotus leads up to the root and down again.
        Follow(l, IDC_LOTUS_LIST, u"[..]");
        Follow(l, IDC_LOTUS_LIST, u"[Lotus]");
        ui_.Click(GetDlgItem(l, IDOK));
      });
      ui_.Click(GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(launcher::EditPortSettings(file, 9), 11);
    // Cancelling falls back to method 2 and keeps the old Lotus directory, although Notes had been
    // chosen; confirming stores 6 with the new one.
    EXPECT_EQ(Read(file), confirm ? "6\r\nC:\\\r\nC:\\Lotus\r\n" : "2\r\nC:\\\r\nC:\\Empty\r\n");
  }
  // One box from the cancelled pass and two from the confirmed one, where the empty folder is
  // refused a second time.
  ASSERT_EQ(ui_.MessageBoxes().size(), 3u);
  EXPECT_EQ(ui_.MessageBoxes()[0].caption, u"Files not found.");
  // The mask 0xF0 leaves only the icon bits of the style, so buttons and other flags do not
  // matter.
  EXPECT_EQ(ui_.MessageBoxes()[0].style & 0xF0u, static_cast<UINT>(MB_ICONERROR));
}

// A German interface gets the German dialogs and texts.
TEST_F(PortSettingsDialog, GermanInterface) {
  Folder("C:\\Empty");
  // The language belongs to the thread and would carry over into later tests, so the old one is
  // kept and set again after the dialog.
  const LANGID old = GetThreadUILanguage();
  ASSERT_EQ(SetThreadUILanguage(0x0407), 0x0407);
  const std::string file = ConfigFile("7\r\nC:\\\r\nC:\\Empty\r\n");
  ui_.ExpectDialog(IDD_PORT_SETTINGS, [&](HWND d) {
    EXPECT_EQ(ui::Driver::Text(d), u"Einstellungen des Faxanschlusses");
    EXPECT_EQ(Text(d, IDCANCEL), u"&Abbrechen");
    ui_.Click(GetDlgItem(d, IDC_NOTES));
    ui_.ExpectMessageBox(IDOK, u"Bitte wählen Sie das richtige Verzeichnis.");
    ui_.ExpectDialog(IDD_LOTUS_DIR, [&](HWND l) {
      EXPECT_EQ(ui::Driver::Text(l), u"Lotus-Verzeichnis wird gesucht");
      ui_.Click(GetDlgItem(l, IDCANCEL));
    });
    ui_.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(launcher::EditPortSettings(file, 9), 11);
  SetThreadUILanguage(old);
  ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui_.MessageBoxes()[0].caption, u"Dateien nicht gefunden.");
}

// Every interface language gets its own dialogs and strings; Portuguese of Portugal is not
// that of Brazil.
TEST_F(PortSettingsDialog, InterfaceLanguages) {
  struct Case {
    // The low ten bits give the language and the bits above them the regional variant: 0x0416 and
    // 0x0816 share 0x16 and differ as variants 1 and 2. A lookup by language alone would mix up
    // the two Portuguese rows.
    LANGID language;
    const char16_t* caption;
    const char16_t* filesNotFound;
  } cases[] = {
      {0x0409, u"Fax Port Settings", u"Files not found."},
      {0x0407, u"Einstellungen des Faxanschlusses", u"Dateien nicht gefunden."},
      {0x040C, u"Paramètres du port de fax", u"Fichiers introuvables."},
      {0x0410, u"Impostazioni porta fax", u"File non trovati."},
      {0x0413, u"Instellingen faxpoort", u"Bestanden niet gevonden."},
      {0x0C0A, u"Configuración del puerto de fax", u"No se encontraron los archivos."},
      {0x0419, u"Параметры факс-порта", u"Файлы не найдены."},
      {0x041F, u"Faks bağlantı noktası ayarları", u"Dosyalar bulunamadı."},
      {0x0416, u"Configurações da porta de fax", u"Arquivos não encontrados."},
      {0x0816, u"Definições da porta de fax", u"Ficheiros não encontrados."},
  };
  const LANGID old = GetThreadUILanguage();
  for (const auto& c : cases) {
    ASSERT_EQ(SetThreadUILanguage(c.language), c.language);
    // Starts out zeroed, so a string that cannot be loaded compares as empty and fails the check.
    WCHAR text[100] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_FILES_NOT_FOUND, text, 100);
    EXPECT_EQ(std::u16string(text), c.filesNotFound) << std::hex << c.language;
    const std::string file = ConfigFile("1\r\nC:\\\r\n\r\n");
    // The string table and the dialog are looked up separately, so the caption is checked as well
    // as the loaded string. Cancel then answers the stored method 1.
    ui_.ExpectDialog(IDD_PORT_SETTINGS, [&](HWND d) {
      EXPECT_EQ(ui::Driver::Text(d), c.caption) << std::hex << c.language;
      ui_.Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(launcher::EditPortSettings(file, 9), 1);
  }
  SetThreadUILanguage(old);
}

}  // namespace
