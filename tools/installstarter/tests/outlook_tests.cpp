/*
 * Checks how an installed Outlook is recognized and how version conditions are judged against it.
 * An installation is simulated by registry entries, which give the version and bitness, and by a
 * replaced file version probe, which gives the build number. Conditions are then tried directly as
 * terms and also through the [CheckOutlook...] sections of a setup.ini. The last test needs no
 * installation: it compares the pattern search with Python's.
 */
#include "install_fixture.h"
#include "installstarter/conditions.h"
#include "installstarter/ini_handler.h"
#include "installstarter/outlook.h"
#include "testing/run_command.h"

namespace installstarter_test {
namespace {

class OutlookTest : public InstallTest {
 protected:
  // The probe is set for the whole process and would otherwise still report this case's build
  // number to later cases.
  void TearDown() override {
    installstarter::SetFileVersionProbe(nullptr);
    InstallTest::TearDown();
  }
  // Registers an Outlook as `registered` (e.g. "Outlook.Application.14") whose outlook.exe has
  // the build number `build`.
  void InstallOutlook(const std::string& registered, WORD build, const std::string& bitness) {
    // "Outlook.Application." has 20 characters, so "Outlook.Application.14" leaves "14" and the
    // key becomes 14.0. A shorter name makes substr throw.
    const std::string major = registered.substr(20);
    Registry("[HKEY_CLASSES_ROOT\\Outlook.Application\\CurVer]\n@=\"" + registered + "\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office\\" + major + ".0\\Outlook]\n"
             "\"Bitness\"=\"" + bitness + "\"\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office\\" + major + ".0\\Outlook\\InstallRoot]\n"
             "\"Path\"=\"C:\\\\Office\\\\\"\n");
    // The build is captured by value because the probe is called after this function has returned.
    // Only the exact path made of the InstallRoot value and outlook.exe gets a version. The major
    // number stays 14 even for a registered 16, so the 16 rows differ in their registration and
    // build alone.
    installstarter::SetFileVersionProbe([build](const std::u16string& path) {
      if (path == u"C:\\Office\\outlook.exe") return installstarter::FileVersionNumbers{14, 0, build, 1000};
      return installstarter::FileVersionNumbers{0, 0, 0, 0};
    });
  }
  static bool Holds(const char16_t* term) { return installstarter::OutlookTermTest(term); }
};

// The fresh root has no Outlook registered, so even "any" is false, and well-formed terms give
// false without an error.
TEST_F(OutlookTest, NothingHoldsWithoutOutlook) {
  EXPECT_FALSE(installstarter::IsOutlook64());
  for (const char16_t* t : {u"any", u"exactly{2010$1}", u"atleast{2003$0}", u"exactly{2013$any}"})
    EXPECT_FALSE(Holds(t)) << win32::Utf16ToUtf8(t);
}

// Build 6025 counts as 2010 at level 1. Build 6029 lies beyond it but short of level 2: "$1" no
// longer matches exactly, while "$+1" accepts level 1 and what follows it, and atleast{2010$1}
// holds. An empty exactly{} is passed over in favour of the atleast after it. A year that is not
// known makes either form false.
TEST_F(OutlookTest, VersionConditionsByBuildYearAndLevel) {
  struct Case {
    const char* registered;
    WORD build;
    const char16_t* term;
    bool expected;
  } cases[] = {
      {"Outlook.Application.14", 6025, u"any", true},
      {"Outlook.Application.14", 6025, u"exactly{2010$1}", true},
      {"Outlook.Application.14", 6025, u"exactly{2010$2}", false},
      {"Outlook.Application.14", 6025, u"exactly{2010$+1}", true},
      {"Outlook.Application.14", 6025, u"atleast{2007$3}", true},
      {"Outlook.Application.14", 6025, u"atleast{2013$0}", false},
      {"Outlook.Application.14", 6029, u"exactly{2010$1}", false},
      {"Outlook.Application.14", 6029, u"exactly{2010$+1}", true},
      {"Outlook.Application.14", 6029, u"exactly{2010$any}", true},
      {"Outlook.Application.14", 6029, u"atleast{2010$1}", true},
      {"Outlook.Application.14", 6029, u"atleast{2010$2}", false},
      {"Outlook.Application.14", 6029, u"exactly{}atleast{2007$0}", true},  // falls back
      {"Outlook.Application.14", 6029, u"exactly{2016$0}", false},          // unknown year
      {"Outlook.Application.14", 6029, u"atleast{2016$0}", false},
      {"Outlook.Application.16", 9999, u"atleast{2003$3}", true},
      {"Outlook.Application.16", 9999, u"atleast{2010$2}", true},
      {"Outlook.Application.16", 9999, u"exactly{2010$2}", false},
      {"Outlook.Application.16", 9999, u"atleast{2013$0}", false},
      {"Outlook.Application.16", 9999, u"exactly{2013$any}", false},
  };
  for (const auto& c : cases) {
    // Registers anew in every round, replacing the current version and the build of the row
    // before.
    InstallOutlook(c.registered, c.build, "x64");
    EXPECT_EQ(Holds(c.term), c.expected) << c.registered << " " << c.build << " " << win32::Utf16ToUtf8(c.term);
  }
}

TEST_F(OutlookTest, BitnessComesFromTheOfficeKey) {
  InstallOutlook("Outlook.Application.14", 6025, "x64");
  EXPECT_EQ(installstarter::OutlookKey(), u"SOFTWARE\\Microsoft\\Office\\14.0\\Outlook");
  EXPECT_TRUE(installstarter::IsOutlook64());
  // Importing again overwrites the value. The comparison regards case, so "X64" does not count as
  // 64-bit.
  InstallOutlook("Outlook.Application.14", 6025, "X64");
  EXPECT_FALSE(installstarter::IsOutlook64());
}

TEST_F(OutlookTest, MalformedConditionsAreConfigurationErrors) {
  InstallOutlook("Outlook.Application.14", 6025, "x86");
  // In turn: no level, a letter in the year, a plus without a number, and a word other than "any"
  // as the level. An unknown year such as 2016 is well formed and merely false.
  for (const char16_t* t : {u"exactly{2010}", u"atleast{20x0$1}", u"exactly{2010$+}", u"exactly{2010$one}"})
    EXPECT_THROW(Holds(t), installstarter::ConfigurationError) << win32::Utf16ToUtf8(t);
}

TEST_F(OutlookTest, ConfigurationFollowsTheInstalledOutlook) {
  InstallOutlook("Outlook.Application.14", 6029, "x64");
  // {Outlook} follows the bitness of Outlook and not of Windows: the fixture leaves Windows at
  // 32-bit, yet addin64.msi and UpgradeCode64 are expected. In the conditions "|" separates
  // alternatives and "!" negates. Sp1 holds through its first alternative, as build 6029 satisfies
  // 2010$+1.
  WriteFile("C:\\media\\setup.ini",
            "[MsiInfo]\nMsiFileName={Addin}\nUpgradeCode={%U%}\n"
            "[Addin]\nFileName={Outlook}\nOutlook64=addin64.msi\nOutlook32=addin32.msi\nUpgradeCode64=U64\n"
            "[CheckOutlookSp1]\nBitness=x64\nSetVariable=Sp1\nType=exactly{2010$+1} | exactly{2013$any}\n"
            "[CheckOutlookUpper]\nBitness=X64\nSetVariable=Upper\nType=any\n"
            "[CheckOutlook32]\nBitness=x86\nSetVariable=ThirtyTwo\nType=any\n"
            "[CheckOutlookNot2007]\nSetVariable=Not2007\nType=!exactly{2007$any}\n");
  installstarter::IniHandler ini(u"C:\\media\\setup.ini");
  EXPECT_EQ(ini.msiFileName(), u"addin64.msi");
  EXPECT_EQ(ini.upgradeCode(), u"U64");
  // A check whose Bitness does not match sets no variable at all, so Upper and ThirtyTwo are
  // absent and not false. Not2007 names no bitness and is evaluated for either.
  EXPECT_EQ(ini.variables(), (std::map<std::u16string, bool>{{u"Sp1", true}, {u"Not2007", true}}));
}

// Our search of the two patterns agrees with Python's re on the same texts.
TEST(OutlookPattern, AgreesWithPythonRe) {
  // The texts are pasted between single quotes into the Python script, so they must not contain a
  // quote or a backslash. They cover nesting, a missing brace, empty braces and capitals;
  // "exactly{{2010$1}}" must give "{2010$1", as the search stops at the first closing brace.
  const std::vector<std::string> texts = {
      "exactly{2010$1}", "xexactly{2010$+1}yatleast{2007$0}", "exactly{}atleast{2007$0}",
      "atleast{2003$any}}", "exactly{a}exactly{b}", "exactly{2010$1", "atleast{}", "EXACTLY{2010$1}",
      "exactly{{2010$1}}", "none"};
  std::string script = "import re\nfor t in [";
  for (const auto& t : texts) script += "'" + t + "',";
  script += "]:\n m = re.search(r'exactly\\{(.*?)\\}', t)\n"
            " if m and m.group(1): print('E' + m.group(1)); continue\n"
            " m = re.search(r'atleast\\{(.*?)\\}', t)\n"
            " print(('A' + m.group(1)) if m and m.group(1) else '-')\n";
  // The quoted 'PY' keeps the shell from expanding "$1" and the like inside the script.
  const auto [status, out] = testing_support::RunCommand("/usr/bin/python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\"");
  ASSERT_EQ(status, 0);
  std::string ours;
  for (const auto& t : texts) {
    const auto c = installstarter::FindVersionCondition(win32::Utf8ToUtf16(t));
    // Same form as the script prints, one line per text: "exactly{}atleast{2007$0}" gives
    // "A2007$0", and no match gives "-".
    ours += c ? (c->exact ? "E" : "A") + win32::Utf16ToUtf8(c->inner) + "\n" : "-\n";
  }
  EXPECT_EQ(ours, out);
}

}  // namespace
}  // namespace installstarter_test
