// Reading configuration trees from XML files into the engine's classes and writing them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/config_archive.h"
#include "log_capture.h"
#include "numberconversion/global_settings.h"
#include "numberconversion/location_admin.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;
using Vo::Config::ConfigArchiveXML;
using Vo::Config::XMLFileSource;
using Vo::Config::XMLFileTarget;

namespace {


// Loads configuration XML through an archive into a node tree, hands the tree to an object's
// Update and compares what the object then holds, together with the log lines captured meanwhile.
// ReadFile and WriteFile build a new archive for every call, so only the file on disk carries
// state from a write to the next read. Both tests end with such a write and second read, and
// compare the two objects through their ConfigObject base.
RefHolder<ConfigNode> ReadFile(const std::string& path) {
  auto source = RefHolder<XMLFileSource>::Adopt(new XMLFileSource(Vo::String(path.c_str()), 1));
  ConfigArchiveXML archive(source.Get());
  return archive.Read();
}

void WriteFile(const ConfigNode& node, const std::string& path) {
  auto target = RefHolder<XMLFileTarget>::Adopt(new XMLFileTarget(Vo::String(path.c_str()), true, 0));
  ConfigArchiveXML archive(target.Get());
  archive.Write(node);
  // Callers open the same path again right after this returns, so the target is closed here, after
  // the archive has written the node.
  target->Close();
}

RefHolder<LocationSet> ReadLocations(const std::string& path) {
  auto node = ReadFile(path);
  auto set = RefHolder<LocationSet>::Adopt(new LocationSet());
  set->Update(*node);
  return set;
}

// "Key:Type=Number" of each level of the container, in order.
std::string KeyedLevels(const DomLevelContainer& container) {
  std::string text;
  for (unsigned i = 0; i < container.GetCount(); ++i) {
    const DomainLevel& level = container.GetItem(i);
    if (i) text += ' ';
    // The key comes from the container, the type and number from the level itself, so one string
    // comparison catches a wrong order as well as a wrong value.
    text += Narrow(container.ItemKey(i)) + ":" + Narrow(level.GetTypeText()) + "=" + Narrow(level.GetNumber());
  }
  return text;
}

class ConfigFileTest : public testing_support::RootTest {
 protected:
  std::string File(const std::string& name) const { return (root() / name).string(); }
};

}  // namespace

TEST_F(ConfigFileTest, FixtureReadsIntoTheExpectedItemsAndRoundTrips) {
  LogCapture log;
  auto set = ReadLocations(VELDRA_SOURCE_DIR "/lib/numberconversion/tests/fixtures/locations.xml");

  // The set child of another object type is not taken.
  std::vector<std::string> names;
  // The as_const selects a const overload of GetPropertyIterator, so collecting the names needs no
  // write access to the set.
  for (auto it = std::as_const(*set).GetPropertyIterator(); !it.IsEnd(); ++it) names.push_back(Narrow(it->GetKey()));
  EXPECT_EQ(names, (std::vector<std::string>{"Berlin", "Munich"}));

  const Location& munich = set->GetItem(u"Munich");
  EXPECT_EQ(KeyedLevels(munich.GetDomainIn()), "Level[0]:CountryCode=49 Level[1]:AreaCode=89");
  EXPECT_EQ(munich.GetDomainOut().GetCount(), 0u);
  EXPECT_TRUE(munich.IsCorporateNetworkSite());
  EXPECT_EQ(Narrow(munich.GetCNPrefixList().GetItem(u"Berlin").GetValueString()), "830");
  // XML does not allow a bare ampersand in text, so this value appears only if the reader decodes
  // the escape. The writer has to escape it again, or xmllint and the second read below would
  // fail.
  EXPECT_EQ(Narrow(munich.GetVarSet().GetText()), "MaxExtensionLength=6;Site=HQ & lab");
  // Equal to the numbers of the two DomainIn levels put together: 49 and 89 give 4989.
  EXPECT_EQ(Narrow(munich.GetPublicPrefix()), "4989");

  const Location& berlin = set->GetItem(u"Berlin");
  EXPECT_FALSE(berlin.IsCorporateNetworkSite());
  EXPECT_EQ(berlin.GetNumberRangeCount(), 1u);
  EXPECT_EQ(Narrow(berlin.GetNumberRange(0).GetAreaCode()), "30");
  EXPECT_EQ(Narrow(berlin.GetPublicPrefix()), "");
  EXPECT_EQ(Narrow(berlin.GetLocalPrefix()), "49");
  EXPECT_EQ(Narrow(berlin.GetNationalPrefix()), "0");
  EXPECT_EQ(Narrow(berlin.GetDomainOut().GetItem(0).GetDescription()), "dialled first");

  // Locations are read in key order: Berlin first.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"Location::Update: missing node 'VarSet'.",
                                                  "Location::Update: missing node 'DomainOut'."}));

  std::string written = File("locations.xml");
  WriteFile(*set, written);
  // Asserted first, so that a machine without the tool stops with an install hint instead of
  // looking like a badly written file.
  ASSERT_EQ(testing_support::RunCommand("command -v xmllint >/dev/null").first, 0)
      << "xmllint is missing: install the Debian package libxml2-utils";
  // The redirection puts xmllint's complaints into output, which the next check prints when it
  // fails. The quotes keep a path with blanks in one argument.
  auto [status, output] = testing_support::RunCommand("xmllint --noout '" + written + "' 2>&1");
  EXPECT_EQ(status, 0) << output;

  auto again = ReadLocations(written);
  // The casts make this the comparison of the ConfigObject base, whatever the derived class may
  // declare.
  EXPECT_TRUE(static_cast<const Vo::Config::ConfigObject&>(*again) == static_cast<const Vo::Config::ConfigObject&>(*set));
  // The first read logged two missing nodes and this one logs none, so the writer has to put out
  // VarSet and DomainOut even where the fixture lacked them.
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(ConfigFileTest, GlobalSettingsKeepDefaultsAndRefuseWrongTypes) {
  std::string path = File("settings.xml");
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("<ConfigArchive version=\"1.2\"><GlobalSettings name=\"GlobalSettings\">"
               "<leaf name=\"UpdatePollRate\" value=\"30\" valueType=\"dword\"/>"
               "<leaf name=\"CorporateNetworkActive\" value=\"true\" valueType=\"bool\"/>"
               "<leaf name=\"EnableNumberCache\" value=\"no\"/>"
               "<leaf name=\"Unknown\" value=\"1\"/>"
               "</GlobalSettings></ConfigArchive>",
               f);
    // Closing flushes the buffered text; ReadFile opens the path by name and would otherwise find
    // the file empty or cut short.
    std::fclose(f);
  }
  LogCapture log;
  auto settings = RefHolder<GlobalSettings>::Adopt(new GlobalSettings());
  settings->Update(*ReadFile(path));
  EXPECT_EQ(settings->GetUpdatePollRate(), 30u);
  EXPECT_TRUE(settings->IsCorporateNetworkActive());
  // The leaf says "no" but has no valueType, so it counts as a string and is refused; the default,
  // true, stays.
  EXPECT_TRUE(settings->IsNumberCacheEnabled());
  // Not in the file at all, so this is the value the constructor gave.
  EXPECT_EQ(settings->GetMaxNumberCacheItems(), 10000u);
  EXPECT_EQ(Narrow(settings->GetVersion()), "1.0");
  EXPECT_FALSE(settings->HasChild(Vo::String(u"Unknown")));
  // The two literals have no comma between them and form one element: exactly one message is
  // expected, and the unknown leaf is dropped without any.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "GlobalSettings::Update: setting 'EnableNumberCache' has the value type 'string', "
                            "'bool' expected."}));

  // A value other than the default of 10000, so that the copy can only have got it from the file.
  settings->SetMaxNumberCacheItems(5);
  WriteFile(*settings, path);
  auto copy = RefHolder<GlobalSettings>::Adopt(new GlobalSettings());
  copy->Update(*ReadFile(path));
  EXPECT_EQ(copy->GetMaxNumberCacheItems(), 5u);
  EXPECT_TRUE(static_cast<const Vo::Config::ConfigObject&>(*copy) == static_cast<const Vo::Config::ConfigObject&>(*settings));
}
