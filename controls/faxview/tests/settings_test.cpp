// The viewer's settings record, the module's registration, the log file name and the stamp
// store, each on a fresh registry.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "faxview/module.h"
#include "faxview_fixture.h"
#include "faxview/settings.h"
#include "faxview/stamps.h"
#include "testing/python_tool.h"
#include "uicommon/registry_keys.h"
#include "foundation/unified_log_cfg.h"
#include "win32/file_system.h"
#include "win32/locale.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/wallclock.h"

namespace {

// Runs the settings record, stamp store, log set-up and class registration through their public
// calls, then reads the registry directly to see what was really stored. The fixture gives each
// test a fresh root, so no test relies on values left by another. Raw and Dword turn stored and
// expected values into byte strings, which makes one comparison cover both length and content. The
// placeholder test at the end needs no registry and fixes time zone, clock and locale instead.
class FaxviewRegistryTest : public FaxviewRootTest {
 protected:
  // The raw bytes and type of a value under HKCU\Software\Vantorel AG\COM\<key>.
  static std::string Raw(const char16_t* key, const char16_t* name, DWORD* type = nullptr) {
    const std::u16string path = std::u16string(kAppRootControls) + key;
    win32::ScopedHKey h;
    // The markers in angle brackets show up in a failed comparison and tell a missing key from a
    // missing value.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, h.receive()) != ERROR_SUCCESS) return "<no key>";
    // A value longer than this buffer makes the query fail and is reported as "<missing>".
    BYTE data[512];
    DWORD size = sizeof data, t = 0;
    const LSTATUS rc = RegQueryValueExW(h.get(), name, nullptr, &t, data, &size);
    h.reset();
    if (rc != ERROR_SUCCESS) return "<missing>";
    // Written only on success, so after a failure the caller still has its own initial type.
    if (type) *type = t;
    // Built with an explicit size because the data contains zero bytes, which would otherwise end
    // the string early.
    return std::string(reinterpret_cast<char*>(data), size);
  }
  static std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
};

TEST_F(FaxviewRegistryTest, FreshProfileGetsEveryDefaultAndTheFourStamps) {
  FaxViewerSettings s;
  // Nothing calls SaveSettings in this test, so the values read below must have been written by
  // loading alone.
  s.LoadSettings();
  EXPECT_EQ(s.nPaperFormat, 1);
  LOGFONTW listFont{};
  ASSERT_TRUE(GetViewerSettings().fontDialog.GetSafeHandle()) << "the text dialog's list font";
  GetViewerSettings().fontDialog.GetLogFont(&listFont);
  EXPECT_EQ(listFont.lfHeight, -11);
  EXPECT_EQ(s.nZoomFactor, 50);
  EXPECT_EQ(s.crFill, 0xFFFFFFu);

  const struct {
    const char16_t* name;
    // Checked apart from the bytes, since a REG_DWORD of 0 and a REG_BINARY colour of 0 hold the
    // same four bytes.
    DWORD type;
    std::string bytes;
  } values[] = {
      {u"FaxZoom", REG_DWORD, Dword(0)},         {u"FaxGrid", REG_DWORD, Dword(0)},
      {u"FaxZm", REG_DWORD, Dword(50)},          {u"LeftFaxMargin", REG_DWORD, Dword(10)},
      {u"RightFaxMargin", REG_DWORD, Dword(0)},  {u"FaxPrintMode", REG_DWORD, Dword(1)},
      {u"lastSavePath", REG_SZ, std::string(2, '\0')},
      {u"FaxTxtFntCol", REG_BINARY, Dword(0)},   {u"FaxFillCol", REG_BINARY, Dword(0xFFFFFF)},
      {u"FaxLineCol", REG_BINARY, Dword(0)},
  };
  for (const auto& v : values) {
    DWORD type = 0;
    EXPECT_EQ(Raw(kFaxViewerKey, v.name, &type), v.bytes) << std::string(v.name, v.name + 8);
    EXPECT_EQ(type, v.type);
  }
  // The stored font is the 60-byte ANSI LOGFONT exactly as Python's struct packs the field list.
  const std::string packed = testing_support::RunPython(
      "import struct, sys\n"
      "sys.stdout.write(struct.pack('<5l8B32s', -12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, b'Courier New').hex())\n");
  for (const char16_t* font : {u"FaxTxtFnt", u"FaxLogoFnt"}) {
    const std::string raw = Raw(kFaxViewerKey, font);
    ASSERT_EQ(raw.size(), 60u);
    std::string hex;
    // High digit first, as Python's hex() prints it: the height -12 begins with byte 0xF4 and
    // gives "f4". The loop variable must be unsigned, or bytes from 0x80 up would become negative
    // indexes.
    for (unsigned char c : raw) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    EXPECT_EQ(hex, packed);
  }
  CArray<StampData, const StampData&> stamps;
  // LoadStamps adds nothing to an empty store, as the store test below shows, so these four were
  // written by the settings calls above.
  LoadStamps(stamps);
  ASSERT_EQ(stamps.GetSize(), 4);
  const char16_t* names[] = {u"Approved", u"Received", u"Rejected", u"Draft"};
  const char16_t* texts[] = {u"Approved %DATE", u"Received %DATE %TIME", u"Rejected %DATE", u"Draft  %DATE"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(stamps[i].strKey, StampKeyName(i));
    EXPECT_EQ(stamps[i].strName, CString(names[i]));
    EXPECT_EQ(stamps[i].strDisplay, CString(texts[i]));
    EXPECT_STREQ(stamps[i].lfFont.lfFaceName, "Arial");
    EXPECT_EQ(stamps[i].lfFont.lfHeight, -14);
  }
}

TEST_F(FaxviewRegistryTest, ZeroHeightFontIsReplacedAndPrintModeIsNeverWritten) {
  {
    CAppKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, kFaxViewerKey));
    // Face and weight differ from the defaults too, so the checks below show that a zero height
    // replaces the whole font and not just its height.
    LOGFONTA zero = MakeLogFontA(u"Tiny", 0, 700);
    ASSERT_TRUE(key.SetBinary(&zero, 60, u"FaxTxtFnt"));
    LOGFONTA logo = MakeLogFontA(u"Arial", -20, 400);
    ASSERT_TRUE(key.SetBinary(&logo, 60, u"FaxLogoFnt"));
    // Unlike the default of 1, so reading 3 back proves that the stored value was used.
    ASSERT_TRUE(key.SetDword(3, u"FaxPrintMode"));
  }
  FaxViewerSettings s;
  s.LoadSettings();
  EXPECT_STREQ(s.lfText.lfFaceName, "Courier New");
  EXPECT_EQ(s.lfText.lfHeight, -12);
  EXPECT_EQ(s.lfText.lfWeight, 400);
  EXPECT_STREQ(s.lfLogo.lfFaceName, "Arial") << "a font with a height stays";
  EXPECT_EQ(s.nPrintMode, 3);

  s.nPrintMode = 7;
  // The counterpart to the print mode: this change must reach the registry, which shows that
  // SaveSettings did write while FaxPrintMode kept its 3.
  s.nZoomFactor = 75;
  s.strLastSavePath = u"C:\\faxes";
  s.SaveSettings();
  EXPECT_EQ(Raw(kFaxViewerKey, u"FaxPrintMode"), Dword(3));
  EXPECT_EQ(Raw(kFaxViewerKey, u"FaxZm"), Dword(75));
  const std::string text = Raw(kFaxViewerKey, u"FaxTxtFnt");
  // lfHeight is the first field of LOGFONTA, so the first four bytes are the height.
  EXPECT_EQ(text.substr(0, 4), Dword(static_cast<DWORD>(-12))) << "the replacement is what is saved";
  FaxViewerSettings again;
  again.LoadSettings();
  EXPECT_EQ(again.strLastSavePath, CString(u"C:\\faxes"));
}

TEST_F(FaxviewRegistryTest, LogSetUpFollowsTheUnifiedLogSettings) {
  EXPECT_EQ(ViewerLogFileName("C:\\logs"), "C:\\logs\\VantorelFaxView.log");
  // A path that already ends in a backslash must not get a second one.
  EXPECT_EQ(ViewerLogFileName("C:\\logs\\"), "C:\\logs\\VantorelFaxView.log");

  ASSERT_TRUE(CreateDirectoryW(u"C:\\logs", nullptr));
  VoUnifiedLogCfg cfg;
  cfg.setLogActive(true);
  cfg.setLogFilter(0x1F);
  cfg.setLogPath("C:\\logs");
  ASSERT_TRUE(cfg.writeToRegistry(HKEY_CURRENT_USER));
  // The level mask belongs to the whole process, so it is saved here and put back at the end
  // together with the log file's state and name.
  const unsigned oldMask = CZyqClient::GetLevelMask();
  CZyqClient log;
  ConfigureViewerLog(log, "faxdoc");
  EXPECT_EQ(CZyqClient::GetTopicName(log.Topic()), "faxdoc");
  EXPECT_EQ(CZyqClient::GetLevelMask(), 0x1Fu);
  EXPECT_EQ(CZyqClient::GetLogFileName(), "C:\\logs\\VantorelFaxView.log");
  EXPECT_TRUE(CZyqClient::IsLogFileOpen());
  log.error("viewer line %d", 7);
  std::string native;
  ASSERT_TRUE(win32::MapPath(u"C:\\logs\\VantorelFaxView.log", native));
  // Read while the log is still open, so the line must have reached the file without waiting for a
  // close.
  std::ifstream in(native);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("viewer line 7"), std::string::npos) << text;
  CZyqClient::OpenLogFile(false, false);
  CZyqClient::SetLogFileName("");
  CZyqClient::SetLevelMask(oldMask);
}

// A class factory of the test program that counts its registrations.
class CountingFactory : public COleObjectFactory {
 public:
  // The MFC base constructor enters the object in the module's list of factories, which is how
  // DllRegisterServer finds this local without being handed it.
  CountingFactory() : COleObjectFactory(kClsid, RUNTIME_CLASS(CCmdTarget), FALSE, u"Faxview.Test.1") {}
  BOOL UpdateRegistry(BOOL bRegister) override {
    (bRegister ? registered : unregistered)++;
    // The call is counted before the result is chosen, so refused registrations count as well.
    return !fail;
  }
  static constexpr GUID kClsid = {0x1d2c3b4a, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
  int registered = 0, unregistered = 0;
  bool fail = false;
};

TEST_F(FaxviewRegistryTest, RegistrationTwiceGivesOneKeySetAndATypeLibFailureStopsThere) {
  CountingFactory factory;
  const std::u16string lib = u"TypeLib\\{A20A87A7-A6C0-4982-8D55-C65F7E3CBBFB}";
  // Lists the direct subkeys in enumeration order; a key that cannot be opened gives an empty
  // list.
  auto subKeys = [](const std::u16string& path) {
    std::vector<std::u16string> names;
    win32::ScopedHKey h;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, h.receive()) != ERROR_SUCCESS) return names;
    WCHAR name[256];
    for (DWORD i = 0;; ++i) {
      // Reset on each round, because RegEnumKeyExW overwrites it with the length of the name just
      // returned.
      DWORD n = 256;
      if (RegEnumKeyExW(h.get(), i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, n);
    }
    return names;
  };
  EXPECT_EQ(faxview::DllRegisterServer(), S_OK);
  EXPECT_EQ(faxview::DllRegisterServer(), S_OK);
  EXPECT_EQ(factory.registered, 2);
  EXPECT_EQ(subKeys(lib), std::vector<std::u16string>{u"1.0"});
  EXPECT_EQ(subKeys(lib + u"\\1.0"), (std::vector<std::u16string>{u"0", u"FLAGS", u"HELPDIR"}));

  EXPECT_EQ(faxview::DllUnregisterServer(), S_OK);
  EXPECT_EQ(factory.unregistered, 1);
  win32::ScopedHKey h;
  // Unregistering must remove the library's own key, not just the "1.0" below it.
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, lib.c_str(), 0, KEY_READ, h.receive()), ERROR_SUCCESS);

  factory.fail = true;
  EXPECT_EQ(faxview::DllRegisterServer(), faxview::kSelfRegClassFailed);

  // A module whose file cannot be had: the type library fails and no class is tried.
  factory.fail = false;
  // The counter stands at 3 by now, two successes and the refused attempt, and must start from 0
  // to show that no class is tried.
  factory.registered = 0;
  faxview::SetModuleInstance(reinterpret_cast<HINSTANCE>(0x7fff1234));
  EXPECT_EQ(faxview::DllRegisterServer(), faxview::kSelfRegTypeLibFailed);
  EXPECT_EQ(factory.registered, 0);
  // The module instance outlives this test, so the made-up handle must not stay set.
  faxview::SetModuleInstance(nullptr);
}

TEST_F(FaxviewRegistryTest, StoreRecreatesDefaultsAndReusesTheFirstFreeSlot) {
  EnsureDefaultStamps();
  // The defaults occupy slots 0 to 3.
  EXPECT_EQ(FirstFreeStampSlot(), 4);
  StampData second;
  second.strKey = StampKeyName(1);
  ASSERT_TRUE(second.Load());
  DeleteStamp(second);
  EXPECT_FALSE(second.Load());
  // Slots 0, 2 and 3 are still taken; the search returns the lowest gap and not the slot after the
  // last stamp.
  EXPECT_EQ(FirstFreeStampSlot(), 1);
  EnsureDefaultStamps();
  EXPECT_EQ(FirstFreeStampSlot(), 1) << "a store with stamps is left alone";

  CArray<StampData, const StampData&> stamps;
  LoadStamps(stamps);
  for (INT_PTR i = 0; i < stamps.GetSize(); ++i) DeleteStamp(stamps[i]);
  // The array still holds the four deleted stamps, so a size of 0 also proves that LoadStamps
  // clears it first.
  LoadStamps(stamps);
  EXPECT_EQ(stamps.GetSize(), 0);
  EnsureDefaultStamps();
  LoadStamps(stamps);
  EXPECT_EQ(stamps.GetSize(), 4) << "an empty store gets the defaults back";

  // A stamp key with missing values loads with the defaults, written back.
  CAppKey bare;
  // Creates the key without a single value, in a slot the defaults do not use.
  ASSERT_TRUE(bare.Create(HKEY_CURRENT_USER, StampKeyName(7)));
  StampData seventh;
  seventh.strKey = StampKeyName(7);
  ASSERT_TRUE(seventh.Load());
  EXPECT_EQ(seventh.lfFont.lfHeight, -14);
  EXPECT_EQ(Raw(StampKeyName(7).GetString(), u"textcolor"), Dword(0));
}

TEST(FaxviewStamps, PlaceholdersExpandInTheUserLocale) {
  const char* oldTz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv; afterwards oldTz only
  // tells whether TZ was set at all.
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const LCID oldLocale = GetThreadLocale();
  win32::FixedWallClock clock(1740924309);  // 2025-03-02 14:05:09
  // The same moment in US English (1033) and German (1031): 14:05:09 becomes "2:05 PM" or "14:05",
  // without seconds, and only the German date pads day and month. A placeholder that occurs twice
  // is replaced twice.
  const struct {
    LCID locale;
    const char16_t* display;
    const char16_t* expanded;
  } cases[] = {
      {1033, u"Received %DATE %TIME", u"Received 3/2/2025 2:05 PM"},
      {1031, u"Empfangen %DATE %TIME", u"Empfangen 02.03.2025 14:05"},
      {1033, u"%TIME/%TIME no date", u"2:05 PM/2:05 PM no date"},
      {1033, u"plain", u"plain"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetThreadLocale(c.locale));
    StampData s = NewStamp();
    s.strDisplay = c.display;
    EXPECT_EQ(s.Expand(), CString(c.expanded)) << c.locale;
  }
  SetThreadLocale(oldLocale);
  // An unset TZ means the system's zone but an empty one does not, so a variable that was missing
  // is removed again and not set to "".
  if (oldTz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
