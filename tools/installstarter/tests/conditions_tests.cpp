/*
 * Pins down how condition expressions, run checks, platform words and requirements are evaluated.
 * Expression tests pass their own term test, so they need no machine state. The run-check tests
 * use the InstallTest fixture and first record registry keys, components and products, then ask
 * NeedsRun, PlatformMatches or CheckRequirements about them. The final test fixes how SplitList
 * treats empty pieces.
 */
#include <map>
#include <set>

#include "install_fixture.h"
#include "installstarter/conditions.h"
#include "msi/msi.h"

namespace installstarter_test {
namespace {

using installstarter::EvaluateExpression;

// The case x|y&z with only x true separates this from usual precedence: folding from the left
// gives (true) AND false, so false, whereas binding & first would give true.
TEST(Expression, FoldsLeftToRightWithoutPrecedence) {
  struct Case {
    const char16_t* text;
    std::set<std::u16string> trueVars;
    bool expected;
  } cases[] = {
      {u"x | !y", {}, true},          // blanks removed, x OR NOT y
      {u"x&y|z", {u"z"}, true},       // (x AND y) OR z
      {u"x&y|z", {u"x"}, false},
      {u"x|y&z", {u"x"}, false},      // (x OR y) AND z
      {u"&x", {u"x"}, false},         // leading operator: nothing
      {u"x|", {u"x"}, true},
      {u"x|", {}, false},
      {u"x||y", {u"y"}, false},       // a doubled operator ends the expression
      {u"", {u"x"}, false},
      {u"!x", {}, true},
      {u"\tx", {u"x"}, false},        // tabs are kept, so the term is "\tx"
      {u" x ", {u"x"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> tested;
    const bool got = EvaluateExpression(c.text, [&](const std::u16string& term) {
      tested.push_back(term);
      return c.trueVars.count(term) > 0;
    });
    EXPECT_EQ(got, c.expected) << win32::Utf16ToUtf8(c.text);
  }
}

// Once a is true, neither b nor c can change an OR chain, so the term test must run once only.
// This matters because a term test may read the machine or throw.
TEST(Expression, ShortCircuitSkipsTheTermTest) {
  int calls = 0;
  EvaluateExpression(u"a|b|c", [&](const std::u16string&) { ++calls; return true; });
  EXPECT_EQ(calls, 1);
}

class RunCheckTest : public InstallTest {};

// Written in capitals here and asked for in lower case below, to show that the component lookup
// ignores case.
constexpr const char16_t* kComponent = u"{0A1B2C3D-0000-4000-8000-00000000AAAA}";
constexpr const char16_t* kInstalled = u"{11111111-2222-3333-4444-555555555555}";

// Most cases pass firstRun as true, so a false result shows that the check itself decided.
// Keywords are case-sensitive: runalways is an unknown word and gives no run.
TEST_F(RunCheckTest, KindsInOrderAgainstTheMachine) {
  Registry(R"([HKEY_LOCAL_MACHINE\Software\Present]
"Count"=dword:00000005
[HKEY_CURRENT_USER\Software\X]
[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\VeldraSvc]
"Type"=dword:00000010
"Start"=dword:00000003
"ErrorControl"=dword:00000001
"ImagePath"="C:\\svc.exe"
)");
  // The component and product cases depend on these records, so the test stops if either can't be
  // made.
  ASSERT_TRUE(msi::RecordComponent(kComponent, u"C:\\app\\a.dll", kInstalled));
  ASSERT_TRUE(msi::RecordProduct({kInstalled, u"{99999999-2222-3333-4444-555555555555}", u"App", u"1.0", INSTALLSTATE_DEFAULT}));

  // A registry number asks for a run when the stored value differs: Count is 5, so =5 gives false
  // and =6 true. A missing value counts as -1, so Missing=-1 gives false and Missing=0 true.
  // Without exactly one = and a value after it, the check gives no run.
  struct Case {
    std::u16string check;
    bool forced, firstRun, expected;
  } cases[] = {
      {u"", true, false, true},  // forced wins over everything
      {u"RunAlways", false, false, true},
      {u"runalways", false, true, false},
      {u"", false, true, false},
      {u"0", false, true, false},
      {u"RunOnce", false, true, true},
      {u"RunOnce", false, false, false},
      {u"Service(VeldraSvc)", false, true, false},
      {u"Service(NoSuchSvc)", false, true, true},
      {u"RegistryKey(HKEY_LOCAL_MACHINE\\Software\\Present)", false, true, false},
      {u"RegistryKey(HKEY_CURRENT_USER\\Software\\X)", false, true, false},
      {u"RegistryKey(Software\\X)", false, true, true},  // no prefix: HKEY_LOCAL_MACHINE
      {u"RegistryKey(HKLM\\Software\\Present)", false, true, true},
      {u"RegistryNumber(Software\\Present\\Count=5)", false, true, false},
      {u"RegistryNumber(Software\\Present\\Count=6)", false, true, true},
      {u"RegistryNumber(Software\\Present\\Missing=-1)", false, true, false},
      {u"RegistryNumber(Software\\Present\\Missing=0)", false, true, true},
      {u"RegistryNumber(Software\\Present\\)", false, true, false},
      {u"RegistryNumber(Software\\Present\\Count)", false, true, false},
      {u"RegistryNumber(Software\\Present\\Count=5=5)", false, true, false},
      {u"ComponentCheck({0a1b2c3d-0000-4000-8000-00000000aaaa})", false, true, false},
      {u"ComponentCheck({0A1B2C3D-0000-4000-8000-00000000BBBB})", false, true, true},
      {kInstalled, false, true, false},
      {u"{11111111-2222-3333-4444-000000000000}", false, true, true},
      {u"Something(else)", false, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installstarter::NeedsRun(c.check, c.forced, c.firstRun), c.expected)
        << win32::Utf16ToUtf8(c.check);
  // The shape is right here but 5x is not a number; that is an error in the configuration and
  // throws instead of giving false.
  EXPECT_THROW(installstarter::NeedsRun(u"RegistryNumber(Software\\Present\\Count=5x)", false, true),
               installstarter::ConfigurationError);
}

// States -1 to 2, from unknown to absent, need a run; 3 to 5 are the installed ones. Passing
// firstRun as false shows that a product code is judged by its state alone.
TEST_F(RunCheckTest, ProductStatesThatNeedARun) {
  for (int state = -1; state <= 5; ++state) {
    ASSERT_TRUE(msi::RecordProduct({kInstalled, u"", u"App", u"1.0", state}));
    EXPECT_EQ(installstarter::NeedsRun(kInstalled, false, false), state <= 2) << state;
  }
}

// A 32-bit process running under WOW64 means 64-bit Windows, so the flag chooses which set
// applies. X64 and the empty text are in neither set and must never match.
TEST_F(RunCheckTest, PlatformKeywordsFollowTheWindowsBitness) {
  const char16_t* all[] = {u"any", u"x64", u"amd64", u"64bits", u"x86", u"32bits", u"X64", u""};
  const std::set<std::u16string> on64{u"any", u"x64", u"amd64", u"64bits"};
  const std::set<std::u16string> on32{u"any", u"x86", u"32bits"};
  for (BOOL wow : {TRUE, FALSE}) {
    g_wow64 = wow;
    ASSERT_EQ(installstarter::IsWindows64(), wow == TRUE);
    for (const auto* p : all)
      EXPECT_EQ(installstarter::PlatformMatches(p), (wow ? on64 : on32).count(p) > 0)
          << win32::Utf16ToUtf8(p) << " wow64=" << wow;
  }
}

// Names and values are matched by index. FailMessage is no requirement type, so it is traced but
// doesn't fail the check, and set|ghost passes through its first term.
TEST_F(RunCheckTest, RequirementsStopAtTheFirstFailureAndTraceIt) {
  Registry("[HKEY_LOCAL_MACHINE\\Software\\Present]\n");
  const auto lookup = [](const std::u16string& name) { return name == u"set"; };
  EXPECT_TRUE(installstarter::CheckRequirements(
      {u"RegistryKey", u"Variable", u"FailMessage"}, {u"Software\\Present", u"set|ghost", u"@Msg"}, lookup));
  EXPECT_TRUE(Traced("unknown requirement type: FailMessage"));
  EXPECT_TRUE(Traced("requirements pass"));
  trace_.clear();
  EXPECT_FALSE(installstarter::CheckRequirements({u"Variable", u"RegistryKey"}, {u"ghost", u"Software\\Absent"}, lookup));
  // The absent registry key leaves no message of its own, which shows that checking stopped at the
  // first failure. Empty lists pass.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"requirement failed: Variable=ghost", "requirements fail"}));
  EXPECT_TRUE(installstarter::CheckRequirements({}, {}, lookup));
}

// The dropped last piece matters to callers that count pieces: an Outlook condition 2010$ splits
// into one piece, so OutlookTermTest reports a missing level.
TEST(SplitList, KeepsEmptyPiecesButNotAnEmptyLastOne) {
  using V = std::vector<std::u16string>;
  EXPECT_EQ(installstarter::SplitList(u"a=b", u"="), (V{u"a", u"b"}));
  EXPECT_EQ(installstarter::SplitList(u"=b=", u"="), (V{u"", u"b"}));
  EXPECT_EQ(installstarter::SplitList(u"a==b", u"="), (V{u"a", u"", u"b"}));
  EXPECT_EQ(installstarter::SplitList(u"", u"="), V{});
}

}  // namespace
}  // namespace installstarter_test
