// The engine as programs use it: start and release, conversions through the admin, and
// configuration changes that another process takes over, with templates from the resource
// directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "dba/user_settings_cache.h"
#include "numberconversion/client_bindings.h"
#include "numberconversion/history_admin.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/resources.h"
#include "numberconversion/update_manager.h"
#include "testing/root_fixture.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;

namespace {

constexpr char16_t kShare[] = u"C:\\Share\\NCO";
constexpr char kReaderEnv[] = "VELDRA_NC_ENGINE_READER";

bool EngineHasText(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void EngineWriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string EngineArchive(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigArchive version=\"1.2\">\n" + body + "</ConfigArchive>\n";
}

std::string EngineClientXml(const std::string& name, const std::string& defaultNco, const std::string& extraPoint = {}) {
  std::string points = "<ConnectPoint name=\"DefaultConnectPoint\" value=\"" + defaultNco +
                       "\"><Variable name=\"Location\" value=\"\"/><VariableSet name=\"VarSet\" value=\"\"/></ConnectPoint>";
  if (!extraPoint.empty())
    points += "<ConnectPoint name=\"" + extraPoint +
              "\" value=\"MunichNCO\"><Variable name=\"Location\" value=\"\"/><VariableSet name=\"VarSet\" value=\"\"/></ConnectPoint>";
  return "<Client name=\"" + name + "\" value=\"\"><ConnectPointList name=\"ConnectPointList\" value=\"\">" + points +
         "</ConnectPointList><VariableSet name=\"VarSet\" value=\"\"/></Client>";
}

class Engine : public testing_support::RootTest {
 protected:
  void TearDown() override {
    ReleaseNCOLib();
    SetResourceBaseDirectory(Vo::String());
    RootTest::TearDown();
  }

  std::filesystem::path Drive() const { return root() / "drive_c"; }

  // A share holding the team's fixture configuration, and the engine started on it.
  NumberConversionAdmin& StartOnFixture(const char16_t* application = u"Fax") {
    {
      LogCapture quiet;
      EXPECT_TRUE(InitNCOLib(u"NumberConversionPrepare", kShare, nullptr, 0, false));
      NCMainTree fixture;
      fixture.Update(*nc_test::ReadXml(nc_test::FixtureText("NCOMainTree.xml")));
      EXPECT_EQ(NumberConversionAdmin::GetSingletonInst().GetUpdateManager()->WriteFullUpdate(fixture), 1);
      ReleaseNCOLib();
    }
    EXPECT_TRUE(InitNCOLib(application, kShare, nullptr, 0, false));
    return NumberConversionAdmin::GetSingletonInst();
  }

  // Templates: a "Voice" client served by a new NCO whose normalize rule is new as well.
  void WriteResources() {
    const std::filesystem::path res = Drive() / "Res";
    EngineWriteFile(res / "General" / "ClientList.xml",
              EngineArchive("<ClientList name=\"ClientList\" value=\"\">" + EngineClientXml("Voice", "ZurichNCO", "Desk") +
                      "</ClientList>"));
    const std::string nco = EngineArchive("<NumberConversionObject name=\"ZurichNCO\" value=\"\">"
                      "<Variable name=\"CallTypeCheckRef\" value=\"German\"/>"
                      "<Variable name=\"LocationReference\" value=\"Munich\"/>"
                      "<Variable name=\"RuleInReference\" value=\"Zurich normalize\"/>"
                      "<Variable name=\"RuleOutReference\" value=\"Munich localize\"/></NumberConversionObject>");
    EngineWriteFile(res / "General" / "NCO" / "ZurichNCO.xml", nco);
    EngineWriteFile(res / "49" / "NCO" / "BaselNCO.xml", nco);
    std::string rule = nc_test::FixtureText("munich_normalize.xml");
    rule.replace(rule.find("Munich normalize\""), 16, "Zurich normalize");
    EngineWriteFile(res / "General" / "Normalize Rules" / "Zurich normalize.xml", rule);
    SetResourceBaseDirectory(u"C:\\Res");
  }
};

}  // namespace

TEST_F(Engine, StartAndReleaseCountTheAdminOnce) {
  LogCapture capture;
  ReleaseNCOLib();  // without a start: nothing happens
  EXPECT_FALSE(NumberConversionAdmin::IsSingletonCreated());

  // No root path: an admin without update manager or history, and no update.
  ASSERT_TRUE(InitNCOLib(u"Fax", u"", nullptr, 0, false));
  NumberConversionAdmin& admin = NumberConversionAdmin::GetSingletonInst();
  EXPECT_EQ(admin.GetUpdateManager(), nullptr);
  EXPECT_EQ(admin.GetHistoryAdmin(), nullptr);
  EXPECT_TRUE(InitNCOLib(u"Fax", u"", nullptr, 0, false));
  EXPECT_TRUE(EngineHasText(capture.Take(), "NCO-library is already initialized, ignoring additional init for application: 'Fax'"));
  ReleaseNCOLib();  // one release ends it: the second start did not count
  EXPECT_FALSE(NumberConversionAdmin::IsSingletonCreated());
  EXPECT_THROW(NumberConversionAdmin::GetSingletonInst(), Vo::Exception);
  EXPECT_THROW(NormalizeNumber(u"0891234567"), Vo::Exception);

  // An empty share: the layout is made but nothing can be loaded. Only the preparing and test
  // programs (exact names) start anyway.
  EXPECT_FALSE(InitNCOLib(u"nctest", kShare, nullptr, 0, false));
  EXPECT_FALSE(NumberConversionAdmin::IsSingletonCreated());
  for (const char* dir : {"MainTreeBackup", "DiffTree", "UpdateInfo"})
    EXPECT_TRUE(std::filesystem::is_directory(Drive() / "Share" / "NCO" / dir)) << dir;
  EXPECT_TRUE(InitNCOLib(u"NCTest", kShare, nullptr, 0, false));
  EXPECT_TRUE(NumberConversionAdmin::IsSingletonCreated());
  ReleaseNCOLib();
  ReleaseSingletonInst();  // one too many
  EXPECT_FALSE(NumberConversionAdmin::IsSingletonCreated());
}

TEST_F(Engine, ConvertsThroughTheClientsNCOAndNormalisesStoredNumbersFirst) {
  NumberConversionAdmin& admin = StartOnFixture();
  NormalizeResult result;
  EXPECT_EQ(Narrow(admin.Normalize(NormalizeParam(u"0891234567", u"Fax", u"Office", VariableSet()), result).GetText()),
            "+49891234567");
  EXPECT_EQ(Narrow(result.GetPhoneNumber().GetText()), "+49891234567");
  EXPECT_EQ(Narrow(LocalizeNumber(PhoneNumber(u"+49891234567"))), "0891234567");  // "Default": Berlin
  EXPECT_EQ(admin.CheckCallType(LocalizeParam(PhoneNumber(u"+49891234567"), u"Fax", u"Office", VariableSet())),
            CallTypeValue::Area);
  EXPECT_THROW(admin.Normalize(NormalizeParam(u"abc", u"Fax", u"Office", VariableSet())), NoRuleMatchedException);

  // A number stored unnormalised is normalised by the updating client's NCO first; the first
  // two such numbers are warnings, later ones only debugging lines.
  LogCapture capture;
  const LocalizeParam stored(PhoneNumber(u"0891234567"), u"Fax", u"Office", VariableSet());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Narrow(admin.Localize(stored)), "1234567");
  const auto lines = capture.Take();
  int warnings = 0, later = 0;
  for (const auto& line : lines) {
    warnings += line.find("Passed a non-normalized number '0891234567' for localizing") != std::string::npos;
    later += line.find("Found non-normalized number '0891234567'") != std::string::npos;
  }
  EXPECT_EQ(warnings, 2);
  EXPECT_EQ(later, 1);

  EXPECT_TRUE(admin.IsClientRegistered(u"Fax"));
  EXPECT_EQ(Narrow(admin.GetLocationNameOfClient(u"Fax", u"Berlin desk")), "Berlin");
  EXPECT_EQ(Narrow(admin.GetLocationNameOfClient(u"Fax", u"Office")), "Munich");
  EXPECT_EQ(Narrow(admin.GetNCOOfClient(u"Fax", u"Berlin desk")->GetKey()), "BerlinNCO");
  ASSERT_TRUE(admin.GetLocationSet());
  std::vector<RuleVersion> versions;
  EXPECT_TRUE(admin.GetRuleVersions(versions));
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(Narrow(versions[0].name), "Munich normalize");
  EXPECT_EQ(Narrow(versions[1].name), "Munich localize");
}

TEST_F(Engine, ResourcesFallBackFromTheCountryToItsFirstPartAndToGeneral) {
  WriteResources();
  LogCapture quiet;
  EXPECT_EQ(Narrow(GetPathOfResource(u"NCO", u"BaselNCO.xml", u"49-1", Vo::String())), "C:\\Res\\49\\NCO\\BaselNCO.xml");
  EXPECT_EQ(Narrow(GetPathOfResource(u"Normalize Rules", u"Zurich normalize.xml", u"43", Vo::String())),
            "C:\\Res\\General\\Normalize Rules\\Zurich normalize.xml");
  EXPECT_TRUE(GetPathOfResource(u"NCO", u"BaselNCO.xml", u"43", Vo::String()).IsEmpty());
  ASSERT_TRUE(LoadNCOResource(u"BaselNCO", u"49"));
  EXPECT_EQ(Narrow(LoadNCOResource(u"BaselNCO", u"49")->GetRuleInReference()), "Zurich normalize");
  EXPECT_EQ(Narrow(LoadClientResource(u"Voice", u"49")->GetDefaultNCOName()), "ZurichNCO");
  // A client the list does not name is made served by "Standard".
  EXPECT_EQ(Narrow(LoadClientResource(u"Other", u"49")->GetDefaultNCOName()), "Standard");
  EXPECT_FALSE(LoadRuleOutResource(u"Nowhere", u"49"));
}

TEST_F(Engine, RegistrationIsOneTransactionThatAnotherProcessTakesOver) {
  WriteResources();
  NumberConversionAdmin& admin = StartOnFixture();
  UpdateManager& manager = *admin.GetUpdateManager();
  const int before = manager.GetLocalUpdateID();
  {
    LogCapture quiet;
    ASSERT_TRUE(admin.RegisterClient(u"Voice", u""));
  }
  EXPECT_EQ(manager.GetLocalUpdateID(), before + 1);
  EXPECT_TRUE(admin.IsClientRegistered(u"Voice"));
  EXPECT_EQ(Narrow(admin.GetNCO(u"ZurichNCO")->GetRuleInReference()), "Zurich normalize");
  EXPECT_EQ(Narrow(admin.Normalize(NormalizeParam(u"0891234567", u"Voice", u"Office", VariableSet())).GetText()),
            "+49891234567");
  EXPECT_FALSE(manager.GetConfigLock().IsHeld());

  // Another program on the same share takes the change over as a differential update.
  nc_test::ChildProcess reader(kReaderEnv, "1", "EngineReader.ReportsTheVoiceClient");
  EXPECT_EQ(reader.Line("voice="), "+49891234567");
  EXPECT_EQ(reader.Wait(), 0);

  {
    LogCapture capture;
    EXPECT_TRUE(admin.RegisterClient(u"Voice", u""));
    EXPECT_TRUE(EngineHasText(capture.Take(), "RegisterClient: the NCO client 'Voice' is already registered."));
  }
  EXPECT_EQ(manager.GetLocalUpdateID(), before + 1);  // nothing written

  LogCapture quiet;
  EXPECT_TRUE(admin.CreateConnectPoint(u"Voice", u"Office", u""));
  EXPECT_EQ(Narrow(admin.GetNCOOfClient(u"Voice", u"Office")->GetKey()), "ZurichNCO");
  EXPECT_TRUE(admin.RemoveConnectPoint(u"Voice", u"Nowhere"));
  EXPECT_FALSE(admin.RemoveConnectPoint(u"Nobody", u"Office"));
  EXPECT_FALSE(admin.CreateConnectPoint(u"Nobody", u"Office", u""));
  EXPECT_TRUE(admin.RemoveConnectPoint(u"Voice", u"DefaultConnectPoint"));  // kept
  EXPECT_EQ(Narrow(admin.GetNCOOfClient(u"Voice", u"DefaultConnectPoint")->GetKey()), "ZurichNCO");
  EXPECT_TRUE(admin.RegisterClient(u"Other", u""));  // not in the list: served by "Standard"
  EXPECT_EQ(Narrow(admin.GetNCOOfClient(u"Other", u"DefaultConnectPoint")->GetKey()), "Standard");
  EXPECT_TRUE(admin.UnregisterClient(u"Other"));
  EXPECT_FALSE(admin.IsClientRegistered(u"Other"));
  EXPECT_TRUE(admin.UnregisterClient(u"Other"));
}

TEST_F(Engine, AChangeThatCannotBeWrittenLeavesMemoryAsTheFilesAre) {
  WriteResources();
  NumberConversionAdmin& admin = StartOnFixture();
  // Another writer gets in first: this admin is behind and may not write over that update.
  NCMainTree otherTree;
  {
    LogCapture quiet;
    UpdateManager other(otherTree, kShare, u"Other", nullptr);
    other.PerformUpdate();
    ASSERT_EQ(other.WriteFullUpdate(otherTree), 1);
    EXPECT_FALSE(admin.RegisterClient(u"Voice", u""));
  }
  EXPECT_FALSE(admin.IsClientRegistered(u"Voice"));
  EXPECT_FALSE(admin.GetMainTree()->GetNCOAdmin().HasNCO(u"ZurichNCO"));
  EXPECT_FALSE(admin.GetUpdateManager()->GetConfigLock().IsHeld());
}

TEST_F(Engine, WithoutAShareEveryChangeIsRefused) {
  ASSERT_TRUE(InitNCOLib(u"Fax", u"", nullptr, 0, false));
  NumberConversionAdmin& admin = NumberConversionAdmin::GetSingletonInst();
  LogCapture capture;
  EXPECT_FALSE(admin.RegisterClient(u"Voice", u""));
  EXPECT_FALSE(admin.UnregisterClient(u"Voice"));
  EXPECT_FALSE(admin.CreateConnectPoint(u"Voice", u"Office", u""));
  EXPECT_FALSE(admin.RemoveConnectPoint(u"Voice", u"Office"));
  EXPECT_FALSE(admin.InstallNCO(u"Voice", u"ZurichNCO"));
  EXPECT_TRUE(EngineHasText(capture.Take(), "because no update manager is present"));
}

// The reading program of the registration test: starts on the share and converts for the client
// that the other process registered.
TEST(EngineReader, ReportsTheVoiceClient) {
  if (!std::getenv(kReaderEnv)) GTEST_SKIP() << "run by the registration test";
  LogCapture quiet;
  ASSERT_TRUE(InitNCOLib(u"Reader", kShare, nullptr, 0, false));
  const std::string number =
      Narrow(NumberConversionAdmin::GetSingletonInst()
                 .Normalize(NormalizeParam(u"0891234567", u"Voice", u"Office", VariableSet()))
                 .GetText());
  std::printf("voice=%s\n", number.c_str());
  std::fflush(stdout);
  ReleaseNCOLib();
}

// The directory library's per-user conversions reach the engine through its bindings, with the
// engine's failures in the directory library's terms.
TEST_F(Engine, TheDirectoryLibraryConvertsThroughTheBindings) {
  StartOnFixture();
  BindClientLibraries();
  dba::nco::Engine& engine = DirectoryEngine();
  dba::nco::ConversionParams params;
  params.number = "0891234567";
  params.client_type = "Fax";
  params.connect_point = "Office";
  EXPECT_EQ(engine.Normalize(params), "+49891234567");
  params.number = "+4930123456";
  EXPECT_EQ(engine.Localize(params), "030123456");
  EXPECT_EQ(engine.CallType(params), CallTypeValue::National);
  EXPECT_EQ(engine.ConnectPointNames("Fax"), (std::vector<std::string>{"Berlin desk", "DefaultConnectPoint"}));
  EXPECT_TRUE(engine.ConnectPointNames("Nobody").empty());
  params.number = "abc";
  EXPECT_THROW(engine.Normalize(params), dba::nco::NoRuleMatchedException);
}
