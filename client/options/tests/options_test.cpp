// The options against a fresh registry: the first start's values as the hive holds them (read
// with sqlite3), the load rules, the recently used list, and lengths with their units.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "client_options/options.h"
#include "testing/root_fixture.h"
#include "uicommon/registry_keys.h"
#include "win32/registry.h"

namespace {

// Every test runs on the registry root that RootTest sets up, with the application root set on top
// of it and cleared again before the base class tears down. Put and PutDword seed values under the
// GUI key before a COptions loads them; the tests then check the members, the stored values, or
// both.
class Options : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    SetAppRoot(u"Software\\Vantorel AG\\Zovaderoriviza\\");
  }
  void TearDown() override {
    SetAppRoot(u"");
    RootTest::TearDown();
  }
  // Writes raw bytes, so a test can store a value of the wrong size. A failed ASSERT leaves only
  // this helper, and the calling test runs on.
  static void Put(LPCTSTR name, const void* bytes, DWORD size) {
    CAppKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, u"GUI"));
    ASSERT_TRUE(key.SetBinary(bytes, size, name));
  }
  static void PutDword(LPCTSTR name, DWORD value) {
    CAppKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, u"GUI"));
    ASSERT_TRUE(key.SetDword(value, name));
  }
};

// Pieces output of any length together from 511-character chunks. The exit status is dropped, so a
// command that fails looks like one that printed nothing.
std::string ShellOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// Gives the hex of little-endian UTF-16 by adding a zero high byte to each character, which holds
// for plain ASCII: "0" becomes 3000. The unsigned char keeps bytes above 7F from being
// sign-extended.
std::string Utf16Hex(const std::string& text) {
  std::string hex;
  char two[8];
  for (unsigned char c : text) {
    std::snprintf(two, sizeof two, "%02X00", c);
    hex += two;
  }
  return hex;
}

// Only Load runs here, no Save, so the rows show what loading alone writes. Reading the hive with
// sqlite3 checks type and bytes without going through the registry calls.
TEST_F(Options, FirstStartWritesEveryUserValueWithItsDefault) {
  COptions options;
  options.Load();
  // Without this check a missing sqlite3 would give empty rows and look like a registry with no
  // values.
  ASSERT_EQ(0, std::system("command -v sqlite3 >/dev/null")) << "needs the Debian package sqlite3";
  const std::string hive = win32::RegistryHiveFile(HKEY_CURRENT_USER);
  const std::string rows = ShellOutput("sqlite3 -separator ' ' '" + hive +
                               "' \"SELECT v.name, v.type, hex(v.data) FROM regvalues v JOIN regkeys k ON v.key = k.id"
                               " WHERE k.name = 'GUI'\"");
  std::map<std::string, std::string> stored;  // name -> "type hex"
  std::istringstream lines(rows);
  for (std::string name, type, hex; lines >> name >> type;) {
    // The rest of the line is read with getline because the data may be empty; another >> would
    // then skip the line break and take the next row's name. The remainder still starts with the
    // separator, which the next line cuts off.
    std::getline(lines, hex);
    hex = hex.empty() ? hex : hex.substr(1);
    // Strings (type 1) lose one UTF-16 terminator, so an empty string compares as "1 " with
    // nothing after it.
    if (type == "1" && hex.size() >= 4 && hex.compare(hex.size() - 4, 4, "0000") == 0) hex.resize(hex.size() - 4);
    stored[name] = type + " " + hex;
  }

  std::map<std::string, std::string> expected;
  // Expects each listed name as a DWORD (type 4) in little-endian byte order: 1033 is 0x0409 and
  // becomes 09040000.
  auto numbers = [&](const char* names, unsigned value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                  value >> 24);
    std::istringstream list(names);
    for (std::string n; list >> n;) expected[n] = std::string("4 ") + hex;
  };
  numbers("tbTree DlgCall DlgNewmail SoundCall SoundGreet SoundNewmail OsTimeZone NonDeliveryReceipt "
          "bCommunicationsBarAutoHide bCommunicationsBarOnNewMail bCommunicationsBarOnPickupPhone "
          "bCommunicationsBarOnIncomingCall tbFileAct tbFaxZoom tbFaxPageSel tbFaxEdit tbCovEdit tbAttach tbTxt "
          "tbWavPlay SMSCounter TelephonyHistoryLast tbNoBrk PhoneWithMail Signature SignatureReply "
          "SignatureForward TelephoneMonitor SoftUpdateAuto",
          1);
  numbers("MonitoringSucceededFromPhone sbTxt sbWav sbFax sbSig1 DeliveryReceipt ReadReceipt NonReadReceipt tbEdit "
          "NoSbjDlg tbLogoFields tbLogoZoom tbPmfSkip tbFind previewRead previewUnread previewSubject "
          "DeleteOnLogout winSTime winSFaxt winSPrio winSSheet winCC winBCC bFetchLayoutsAllways HadDialToolbar "
          "HadPresenceToolbar AppendSource FaxOverPrint",
          0);
  numbers("ServerPollRate", 3);
  numbers("BalloonAppearTime", 30);
  numbers("LogoZoomPreview LogoZoom FaxZoomPreview FaxGridPreview FaxZoom FaxGrid G4Output G3Output "
          "DownloadTreshhold VoicePlayPc2 VoiceMailFormat",
          0);
  numbers("LogoGridPreview LogoGrid FaxPrintMode WordSel", 1);
  numbers("Language VoiceLang", 1033);
  numbers("logZm logZmPrev FaxZm FaxZmPrev", 50);
  numbers("lastTxtFormat", 4);
  numbers("LeftFaxMargin", 10);
  numbers("SeekSelection", 3);
  numbers("PrHdrSet FontSizeHtml", 2);
  numbers("FontSize", 0xFFFFFFFF);
  numbers("Units", 0);  // the default locale (English, United States) measures in inches
  for (const char* n : {"strG3Route", "strG4Route", "lastSavePath", "LocalPhone", "AutomaticLoginProfile",
                        "Signature0", "Signature1", "Signature2", "Signature3"})
    expected[n] = "1 ";
  expected["SoftUpdateSkipVersion"] = "1 " + Utf16Hex("0");
  expected["strG3RoutePrinter"] = expected["strG4RoutePrinter"] = "1 " + Utf16Hex("DEFAULT");
  expected["LastFontInCombo"] = "1 " + Utf16Hex("Arial");
  // Type 3 is binary; the four little-endian integers are left 20, top 20, right 520, bottom 400.
  expected["rectMessageWnd"] = expected["rectDbWnd"] = "3 14000000140000000802000090010000";
  // A LOGFONTA of 60 bytes: height -12, three zero fields, weight 400, eight zero bytes, then
  // "Courier New" padded with 21 zero bytes to the 32 of the face name.
  const std::string font = "3 F4FFFFFF00000000000000000000000090010000" "0000000000000000" +
                           std::string("436F7572696572204E6577") + std::string(42, '0');
  expected["FaxTxtFnt"] = expected["FaxLogoFnt"] = font;
  expected["FaxTxtFntCol"] = expected["FaxLineCol"] = "3 00000000";
  expected["FaxFillCol"] = "3 FF000000";
  // 0x05A0 is 1440 twips, one inch on each side.
  expected["Margins"] = "3 A0050000A0050000A0050000A0050000";
  expected["InfoRect"] = "3 0000000000000000F401000090010000";
  // The sizes must be compared first, since stored[name] in the next loop inserts an empty entry
  // for a missing name.
  EXPECT_EQ(expected.size(), stored.size());
  for (const auto& [name, value] : expected) EXPECT_EQ(value, stored[name]) << name;
  for (const auto& [name, value] : stored) EXPECT_TRUE(expected.count(name)) << "unexpected value " << name;
}

TEST_F(Options, LoadRulesAndTheirRegistryEffects) {
  // One side of 399 is enough to bring back the default for the others too: the bottom of 2000
  // loads as 1440.
  const RECT narrowMargins{1440, 399, 2000, 2000};
  const unsigned char thirtyBytes[30] = {1, 2, 3};
  // Moved back to the origin with its size kept: 30 right and 10 down gives 0, 0, 130, 60.
  const RECT offScreen{-30, -10, 100, 50};
  LOGFONTA noHeight{};
  noHeight.lfWeight = 700;
  Put(u"Margins", &narrowMargins, sizeof narrowMargins);
  Put(u"rectMessageWnd", thirtyBytes, sizeof thirtyBytes);
  Put(u"rectDbWnd", &offScreen, sizeof offScreen);
  Put(u"FaxTxtFnt", &noHeight, sizeof noHeight);
  PutDword(u"Language", 0);
  // Limited to 1 through 7: the 9 loads as 7, and the 0 stored at the end of the test loads as 1.
  PutDword(u"FontSizeHtml", 9);
  PutDword(u"Units", 4);
  PutDword(u"DeleteFileAsk", 0);

  COptions options;
  // Must come before Load, which takes defaults from it: VoiceLang becomes 0x0407 & 0x3FF = 7
  // instead of 1033, and VoiceMailFormat 1 instead of 0. The stored Language of 0 still falls back
  // to 1033, not to German.
  options.SetEnvironment(0x0407, 1);  // German (Germany), platform 1
  options.Load();
  EXPECT_EQ(1033u, options.m_Language);
  EXPECT_EQ(7u, options.m_FontSizeHtml);
  EXPECT_EQ(0u, options.m_Units);
  EXPECT_EQ(1440, options.m_Margins.left);
  EXPECT_EQ(1440, options.m_Margins.top);
  EXPECT_EQ(1440, options.m_Margins.bottom);
  EXPECT_EQ(20, options.m_rectMessageWnd.left);
  EXPECT_EQ(400, options.m_rectMessageWnd.bottom);
  // The parentheses keep the preprocessor from splitting the macro argument at the commas inside
  // the braces.
  EXPECT_EQ((RECT{0, 0, 130, 60}).right, options.m_rectDbWnd.right);
  EXPECT_EQ(0, options.m_rectDbWnd.left);
  EXPECT_EQ(60, options.m_rectDbWnd.bottom);
  EXPECT_EQ(-12, options.m_FaxTxtFnt.lfHeight);
  EXPECT_EQ(TRUE, options.m_DeleteFileAsk);
  EXPECT_EQ(7u, options.m_VoiceLang);         // the primary language alone
  EXPECT_EQ(1u, options.m_VoiceMailFormat);
  EXPECT_EQ(1u, options.m_FaxlogoA4);
  EXPECT_EQ(FALSE, options.m_previewRead);

  CAppKey key;
  ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, u"GUI", KEY_READ));
  RECT stored{};
  EXPECT_TRUE(key.GetBinary(&stored, sizeof stored, u"rectMessageWnd"));  // the default replaced the 30 bytes
  EXPECT_EQ(520, stored.right);

  options.Save();
  DWORD language = 0, fontSize = 0;
  ASSERT_TRUE(key.GetDword(language, u"Language"));
  ASSERT_TRUE(key.GetDword(fontSize, u"FontSizeHtml"));
  EXPECT_EQ(1033u, language);
  EXPECT_EQ(7u, fontSize);

  PutDword(u"FontSizeHtml", 0);
  COptions again;
  again.Load();
  EXPECT_EQ(1u, again.m_FontSizeHtml);
}

// Not even the GUI key is created, so opening it fails.
TEST_F(Options, SaveWithoutLoadWritesNothing) {
  COptions options;
  options.Save();
  CAppKey key;
  EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, u"GUI", KEY_READ));
}

int g_stamp_loads = 0;

// The loader is static and outlives the object, so it is reset to nullptr; the third Load then
// adds no call. Each call gets an empty list, even after an earlier one pushed a stamp.
TEST_F(Options, EachLoadCallsTheStampLoaderOnce) {
  COptions::SetStampLoader([](std::vector<CString>& stamps) {
    ++g_stamp_loads;
    EXPECT_TRUE(stamps.empty());
    stamps.push_back(u"stamp");
  });
  COptions options;
  options.Load();
  options.Load();
  COptions::SetStampLoader(nullptr);
  options.Load();
  EXPECT_EQ(2, g_stamp_loads);
}

TEST_F(Options, RecentRecipientsKeepTheirOrder) {
  {
    CAppKey mru;
    ASSERT_TRUE(mru.Create(HKEY_CURRENT_USER, u"Mru2"));
    mru.SetString(u"", u"mru0");  // empty entries are skipped
    mru.SetString(u"anna", u"mru1");
    mru.SetString(u"bert", u"mru2");
    CAppKey old;
    ASSERT_TRUE(old.Create(HKEY_CURRENT_USER, u"MRU"));
  }
  COptions options;
  options.Load();
  ASSERT_EQ(2u, options.RecentRecipients().size());
  options.AddRecentRecipient(u"carl");
  // A name already listed moves to the front instead of appearing twice: anna, bert becomes carl,
  // anna, bert and then bert, carl, anna.
  options.AddRecentRecipient(u"bert");
  options.Save();

  COptions reloaded;
  reloaded.Load();
  const std::vector<CString> expected = {u"bert", u"carl", u"anna"};
  EXPECT_EQ(expected, reloaded.RecentRecipients());  // no entry of the old list comes back twice
  CAppKey old;
  EXPECT_FALSE(old.Open(HKEY_CURRENT_USER, u"MRU", KEY_READ));
}

TEST_F(Options, LengthsWithTheirUnits) {
  COptions options;
  options.Load();
  // A bare number is read in m_Units (0 inches, 1 cm, 2 points, 3 picas); a suffix overrides it,
  // in any case and with or without a space. 2.5 cm is 2.5 * 568 = 1420 twips, and 0.025 points is
  // half a twip, rounded away from zero to 1 or -1.
  struct Parse {
    int unit;
    const WCHAR* text;
    bool ok;
    int twips;
  } parses[] = {
      {0, u"2.5 cm", true, 1420}, {0, u"2.5 mm", false, 0}, {0, u"-1", true, -1440}, {1, u"1", true, 568},
      {0, u"3 POINTS", true, 60}, {1, u"0.5picas", true, 120}, {0, u"", false, 0},    {0, u"cm", false, 0},
      {2, u"0.025", true, 1},     {2, u"-0.025", true, -1},
  };
  for (const Parse& p : parses) {
    options.m_Units = p.unit;
    int twips = 0;
    EXPECT_EQ(p.ok, options.ParseMeasurement(p.text, twips)) << CStringA(p.text).GetString();
    // The result is compared only on success, so nothing is promised about it after a failed
    // parse.
    if (p.ok) { EXPECT_EQ(p.twips, twips) << CStringA(p.text).GetString(); }
  }
  // The decimals are an upper limit, as trailing zeros are dropped: 720 twips with two decimals
  // print as 0.5. Inches carry no suffix.
  struct Print {
    int unit;
    int twips;
    int decimals;
    const WCHAR* text;
  } prints[] = {
      {1, 1440, 2, u"2.54 cm"}, {0, 1440, 2, u"1"},          {0, 720, 2, u"0.5"},      {2, 30, 1, u"1.5 Points"},
      {1, 567, 2, u"1 cm"},     {1, -1420, 1, u"-2.5 cm"},   {3, 240, 0, u"1 Picas"},
  };
  for (const Print& p : prints) {
    options.m_Units = p.unit;
    EXPECT_EQ(CString(p.text), options.PrintTwips(p.twips, p.decimals)) << p.twips << " in unit " << p.unit;
  }
}

}  // namespace
