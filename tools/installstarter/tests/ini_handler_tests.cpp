/*
 * Checks what installstarter's IniHandler makes of a setup.ini. A case writes the file to the C:
 * drive of a fresh root, sets the outside state the load depends on (the bitness of Windows, the
 * user's locale or the recorded products), then constructs a handler and compares its accessors
 * with literal values. The order matters, because loading happens in the constructor: a handler
 * does not show what is changed after it was built, so cases that change something build a new
 * one.
 */
#include "install_fixture.h"
#include "installstarter/conditions.h"
#include "installstarter/ini_handler.h"
#include "msi/msi.h"
#include "win32/environment.h"

namespace installstarter_test {
namespace {

using installstarter::IniHandler;
using Texts = std::vector<std::u16string>;

// The package name is found in steps: {Client} names the section, [client] matches it without
// regard to case, FileName={Platform} asks for the bitness of Windows, and Platform64 gives
// client_x64.msi. The raw string keeps the backslashes of the paths single.
// SampleLoadsIntoTheModel compares against these values in file order, so an entry added or moved
// here changes its expected lists too.
constexpr const char* kSample = R"([MsiInfo]
MsiFileName={Client}
ProductCode={%ProductCode%}
UpgradeCode={%UpgradeCode%}
ForcePrerequisites=Yes

[client]
FileName={Platform}
Platform64=client_x64.msi
Platform32=client_x86.msi
ProductCode64={AAAAAAAA-0000-0000-0000-000000000064}
ProductCode32={AAAAAAAA-0000-0000-0000-000000000032}
UpgradeCode64={BBBBBBBB-0000-0000-0000-000000000064}

[Options]
Display=none
CommandLine=ALLUSERS=1
Transform=de.mst
LanguageId=1031

[Requirements]
Variable=Outlook2010|Outlook2013
FailMessage=@NoOutlook

[Properties]
SERVER=mail.example
EMPTY=
DEBUG=yes
INSTALLDIR=C:\Program Files\Veldra\

[PreRequisites]
Runtime=1
Addin=DEBUG
Skipped=

[Runtime]
Run=redist\runtime.exe
CmdOptions=/q /log $(TempFolder)\rt.log
RunCheck=RegistryKey(Software\Runtime)
FailMessage=@RuntimeFailed
Platform=x64

[Addin]
Run=addin.msi
SetVariable=AddinOk

[CheckOutlook2010]
SetVariable=Outlook2010
Type=atleast{2010$0}

[CheckOutlookNever]
Bitness=X64
SetVariable=Never
Type=any

[LANG1033]
NoOutlook=Outlook 2010 or later is required.
RuntimeFailed=The runtime could not be installed.
)";

class IniHandlerTest : public InstallTest {
 protected:
  // The log option contains the temp directory, so a fixed value makes the expected text the same
  // on every machine.
  void SetUp() override {
    InstallTest::SetUp();
    SetEnvironmentVariableW(u"temp", u"D:\\Temp");
  }
  void TearDown() override {
    // A null value deletes the variable. The environment belongs to the whole process, so D:\Temp
    // would otherwise remain for later cases.
    SetEnvironmentVariableW(u"temp", nullptr);
    InstallTest::TearDown();
  }
};

TEST_F(IniHandlerTest, SampleLoadsIntoTheModel) {
  WriteFile("C:\\media\\setup.ini", kSample);
  // Must be set before the handler is built. With FALSE the entries ending in 32 would be chosen
  // and client_x86.msi expected.
  g_wow64 = TRUE;
  IniHandler ini(u"C:\\media\\setup.ini");
  // The name is carried along only to label a failure; a plain EXPECT_EQ in the loop below would
  // not tell which accessor differed.
  struct Field {
    const char* name;
    std::u16string got, expected;
  } fields[] = {
      {"msiFileName", ini.msiFileName(), u"client_x64.msi"},
      {"selectorSection", ini.selectorSection(), u"Client"},
      {"bitnessSuffix", ini.bitnessSuffix(), u"64"},
      {"productCode", ini.productCode(), u"{AAAAAAAA-0000-0000-0000-000000000064}"},
      {"upgradeCode", ini.upgradeCode(), u"{BBBBBBBB-0000-0000-0000-000000000064}"},
      {"displayOption", ini.displayOption(), u""},  // "none" is not "None"
      {"logOption", ini.logOption(), u" /lvx* \"D:\\Temp\\client_x64.msi.log\" "},
      {"reinstallMode", ini.reinstallMode(), u"vomus"},
      {"commandLineOption", ini.commandLineOption(), u" ALLUSERS=1"},
      {"transformOption", ini.transformOption(), u" /t de.mst"},
      {"languageOption", ini.languageOption(), u" /g 1031"},
      {"forcePrerequisites", ini.forcePrerequisites(), u"Yes"},
      {"languageSection", ini.languageSection(), u"LANG1033"},
  };
  for (const auto& f : fields) EXPECT_EQ(f.got, f.expected) << f.name;

  EXPECT_EQ(ini.requirementNames(), (Texts{u"Variable", u"FailMessage"}));
  // Requirement values stay as written, with the "@" key unresolved, while failMessages() below
  // already holds the localized text.
  EXPECT_EQ(ini.requirementValues(), (Texts{u"Outlook2010|Outlook2013", u"@NoOutlook"}));
  // EMPTY is listed although it has no value; it is PropertyString that leaves such a property
  // out.
  EXPECT_EQ(ini.propertyNames(), (Texts{u"SERVER", u"EMPTY", u"DEBUG", u"INSTALLDIR"}));
  // This list and the five after it run in parallel, one entry per line of [PreRequisites]: index
  // 0 is Runtime, 1 is Addin, 2 is Skipped. Skipped has no section of its own, so its name stands
  // in for the program and the other lists hold their defaults.
  EXPECT_EQ(ini.prerequisites(), (Texts{u"redist\\runtime.exe", u"addin.msi", u"Skipped"}));
  // The condition is the value beside the name in [PreRequisites]; an empty one is kept so that
  // the indexes still agree.
  EXPECT_EQ(ini.conditions(), (Texts{u"1", u"DEBUG", u""}));
  // $(TempFolder) is still unexpanded after loading.
  EXPECT_EQ(ini.cmdOptions(), (Texts{u"/q /log $(TempFolder)\\rt.log", u"", u""}));
  EXPECT_EQ(ini.runChecks(), (Texts{u"RegistryKey(Software\\Runtime)", u"RunOnce", u"RunOnce"}));
  EXPECT_EQ(ini.failMessages(), (Texts{u"The runtime could not be installed.", u"", u""}));
  EXPECT_EQ(ini.setVariables(), (Texts{u"", u"AddinOk", u""}));
  EXPECT_EQ(ini.platforms(), (Texts{u"x64", u"any", u"any"}));
  // DEBUG=yes sets a variable; no Outlook: the 2010 check is false; Bitness X64 never matches.
  EXPECT_EQ(ini.variables(), (std::map<std::u16string, bool>{{u"DEBUG", true}, {u"Outlook2010", false}}));
  // A leading "@" marks a key of the language section. A key that is not there comes back without
  // the "@", and text without the mark is returned unchanged.
  EXPECT_EQ(ini.Localize(u"@NoOutlook"), u"Outlook 2010 or later is required.");
  EXPECT_EQ(ini.Localize(u"@Unknown"), u"Unknown");
  EXPECT_EQ(ini.Localize(u"Plain text"), u"Plain text");
  EXPECT_TRUE(Traced("redist\\runtime.exe") || Traced("Runtime"));
}

// The codes with a bitness suffix count only when FileName holds a selector. In the first case it
// is plain x.msi, so ProductCode64 is ignored and {%P%} stays. In the second {Platform} on 32-bit
// Windows picks Platform32, and ProductCode32 replaces {%P%}. In the third {Outlook} picks the
// 32-bit file even on 64-bit Windows, as no Outlook is registered, and {PLAIN} stays because it
// lacks the percent signs.
TEST_F(IniHandlerTest, PackageSelectionRules) {
  struct Case {
    const char* ini;
    BOOL wow64;
    const char16_t* file;
    const char16_t* product;
  } cases[] = {
      {"[MsiInfo]\nMsiFileName={Client}\nProductCode={%P%}\n[Client]\nFileName=x.msi\nProductCode64={C}\n", TRUE,
       u"x.msi", u"{%P%}"},
      {"[MsiInfo]\nMsiFileName={Client}\nProductCode={%P%}\n[Client]\nFileName={Platform}\nPlatform32=p32.msi\n"
       "ProductCode32={C32}\n", FALSE, u"p32.msi", u"{C32}"},
      {"[MsiInfo]\nMsiFileName={Client}\nProductCode={PLAIN}\n[Client]\nFileName={Outlook}\nOutlook32=o32.msi\n"
       "ProductCode32={C32}\n", TRUE, u"o32.msi", u"{PLAIN}"},
      {"[MsiInfo]\nMsiFileName={}\nProductCode={X}\n", FALSE, u"{}", u"{X}"},
      {"[MsiInfo]\nMsiFileName=client.msi\nProductCode={X}\n", FALSE, u"client.msi", u"{X}"},
      {"", FALSE, u"default", u"*"},  // no related-product query possible for upgrade code "*"
  };
  for (const auto& c : cases) {
    WriteFile("C:\\media\\setup.ini", c.ini);
    g_wow64 = c.wow64;
    IniHandler ini(u"C:\\media\\setup.ini");
    EXPECT_EQ(ini.msiFileName(), c.file) << c.ini;
    EXPECT_EQ(ini.productCode(), c.product) << c.ini;
  }
}

// Each property ends in a blank, and only values containing a blank are quoted, with inner quotes
// escaped. DIR ends in a backslash, which would escape the closing quote, so a blank is put
// between them; NOBLANK is unquoted and needs none. $1 must come out literally and not be taken
// for a group reference of a replacement.
TEST_F(IniHandlerTest, PropertyStringQuotesByteForByte) {
  WriteFile("C:\\media\\setup.ini",
            "[Properties]\nPLAIN=abc\nBLANK=a b\nQUOTE=say \"hi\"\nDIR=D:\\x y\\\nEMPTY=\nNOBLANK=D:\\x\\\nDOLLAR=$1\n");
  IniHandler ini(u"C:\\media\\setup.ini");
  EXPECT_EQ(ini.PropertyString(),
            u"PLAIN=abc BLANK=\"a b\" QUOTE=\"say \\\"hi\\\"\" DIR=\"D:\\x y\\ \" NOBLANK=D:\\x\\ DOLLAR=$1 ");
}

// With only an upgrade code in the file, the product code is looked up among the recorded
// products, and "firstrun" stands for finding none.
TEST_F(IniHandlerTest, FirstRunRule) {
  const std::string ini = "[MsiInfo]\nUpgradeCode={BBBBBBBB-0000-0000-0000-000000000001}\n";
  WriteFile("C:\\media\\setup.ini", ini);
  {
    IniHandler fresh(u"C:\\media\\setup.ini");
    EXPECT_EQ(fresh.productCode(), u"firstrun");
    EXPECT_TRUE(fresh.IsFirstRun());
  }
  // An assertion that ends the case, since the checks below mean nothing unless the product was
  // recorded under the upgrade code in the file.
  ASSERT_TRUE(msi::RecordProduct({u"{AAAAAAAA-0000-0000-0000-000000000001}", u"{BBBBBBBB-0000-0000-0000-000000000001}",
                                  u"Client", u"1.0", INSTALLSTATE_DEFAULT}));
  {
    IniHandler installed(u"C:\\media\\setup.ini");
    EXPECT_EQ(installed.productCode(), u"{AAAAAAAA-0000-0000-0000-000000000001}");
    EXPECT_FALSE(installed.IsFirstRun());
  }
  // Both codes explicit: not a first run, whatever the store says.
  WriteFile("C:\\media\\setup.ini",
            "[MsiInfo]\nUpgradeCode={BBBBBBBB-0000-0000-0000-000000000002}\n"
            "ProductCode={AAAAAAAA-0000-0000-0000-000000000002}\n");
  EXPECT_FALSE(IniHandler(u"C:\\media\\setup.ini").IsFirstRun());
}

TEST_F(IniHandlerTest, LanguageSectionOfTheUsersLocale) {
  // The locale is hexadecimal: 00000407 is 4 * 256 + 7 = 1031, hence the section LANG1031.
  Registry("[HKEY_CURRENT_USER\\Control Panel\\International]\n\"Locale\"=\"00000407\"\n");
  WriteFile("C:\\media\\setup.ini", "[PreRequisites]\nA=1\n[A]\nFailMessage=@Failed\n"
                                        "[LANG1033]\nFailed=Failed.\n[LANG1031]\nFailed=Fehlgeschlagen.\n");
  {
    IniHandler german(u"C:\\media\\setup.ini");
    EXPECT_EQ(german.languageSection(), u"LANG1031");
    EXPECT_EQ(german.failMessages(), (Texts{u"Fehlgeschlagen."}));
  }
  // The section name must match with regard to case; otherwise English.
  WriteFile("C:\\media\\setup.ini", "[PreRequisites]\nA=1\n[A]\nFailMessage=@Failed\n"
                                        "[LANG1033]\nFailed=Failed.\n[lang1031]\nFailed=Fehlgeschlagen.\n");
  IniHandler fallback(u"C:\\media\\setup.ini");
  EXPECT_EQ(fallback.languageSection(), u"LANG1033");
  EXPECT_EQ(fallback.failMessages(), (Texts{u"Failed."}));
}

TEST_F(IniHandlerTest, MalformedOutlookConditionStopsTheLoad) {
  WriteFile("C:\\media\\setup.ini", "[CheckOutlookBad]\nType=exactly{2010}\n");
  // The condition lacks the "$" and level after the year. It is rejected although no Outlook is
  // registered, and the error leaves the constructor, so no half-loaded handler exists.
  EXPECT_THROW(IniHandler(u"C:\\media\\setup.ini"), installstarter::ConfigurationError);
}

}  // namespace
}  // namespace installstarter_test
