// The number wrappers on the real number conversion engine: the team's small rule fixture on a
// share, bound to the client libraries, the user's connect point read from the directory.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dba/user_settings_cache.h"
#include "directory/platform_services.h"
#include "directory_fixture.h"
#include "numberconversion/client_bindings.h"
#include "numberconversion/main_tree.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/update_manager.h"
#include "foundation/config_archive.h"
#include "foundation/xml_source.h"
#include "win32/msgbox.h"
#include "win32/utf.h"

namespace {

using namespace Vo::NumberConversion;

constexpr char16_t kNumberShare[] = u"C:\\Share\\NCO";

std::string NumberFixture(const std::string& name) {
  std::ifstream in(VELDRA_SOURCE_DIR "/lib/numberconversion/tests/fixtures/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RealNumberEngine : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_TRUE(InitNCOLib(u"NumberConversionPrepare", kNumberShare, nullptr, 0, false));
    const std::string xml = NumberFixture("NCOMainTree.xml");
    ASSERT_FALSE(xml.empty());
    auto source = Vo::RefHolder<Vo::Config::XMLMemorySource>::Adopt(new Vo::Config::XMLMemorySource(xml.data(), xml.size()));
    Vo::Config::ConfigArchiveXML archive(source.Get());
    NCMainTree fixture;
    fixture.Update(*archive.Read());
    ASSERT_EQ(NumberConversionAdmin::GetSingletonInst().GetUpdateManager()->WriteFullUpdate(fixture), 1);
    ReleaseNCOLib();
    ASSERT_TRUE(InitNCOLib(u"GUI", kNumberShare, nullptr, 0, false));
    BindClientLibraries();
    directory::UseDirectoryNumberEngine();
    dba::ClearUserSettingsCache();
  }
  void TearDown() override {
    directory::InstallNumberEngine(nullptr);
    dba::nco::SetEngine(nullptr);
    ReleaseNCOLib();
    win32::SetMessageBoxAnswerer(nullptr);
    DirectoryTest::TearDown();
  }
};

TEST_F(RealNumberEngine, NormaliseThenLocaliseGivesTheDisplayForm) {
  Put("SYS", "USER", "ALICE", "NCO_GUI_CONN_PT", "Berlin desk");
  std::vector<std::string> boxes;
  win32::SetMessageBoxAnswerer([&](const win32::MessageBoxCall& call) {
    boxes.push_back(win32::Utf16ToUtf8(call.text));
    return IDOK;
  });
  // The user sits at the Berlin desk: a Berlin number shows without its area code, a Munich one
  // with it.
  const std::string normalized = directory::NormalizeNumberForUser("030123456", "ALICE");
  EXPECT_EQ(normalized, "+4930123456");
  EXPECT_EQ(directory::LocalizeNumberForUser(normalized, "ALICE"), "123456");
  EXPECT_EQ(directory::NormalizeNumberForUser("0891234567", "ALICE"), "+49891234567");
  EXPECT_EQ(directory::LocalizeNumberForUser("+49891234567", "ALICE"), "0891234567");
  std::string out;
  EXPECT_TRUE(directory::NormalizeNumberOrReport("030123456", "ALICE", nullptr, out, nullptr));
  EXPECT_EQ(out, normalized);
  // A number the rules reject stays as typed in the plain forms and is reported by the checked one.
  EXPECT_EQ(directory::NormalizeNumberForUser("abc", "ALICE"), "abc");
  EXPECT_FALSE(directory::NormalizeNumberOrReport("abc", "ALICE", nullptr, out, nullptr));
  EXPECT_EQ(boxes, std::vector<std::string>{"Normalization of the number 'abc' failed."});
}

}  // namespace
