// The engine on a whole configuration read from one NCOMainTree.xml: which NCO serves a request,
// what the result cache answers and forgets, and an NCO's configuration exported and read back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/config_archive.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/conversion_drivers.h"
#include "numberconversion/import_export_nco.h"

using namespace Vo::NumberConversion;
using nc_test::HasLine;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;

namespace {

std::string MainTreeFileText() {
  return nc_test::FixtureText("NCOMainTree.xml");
}

class MainTreeFile : public testing::Test {
 protected:
  void SetUp() override {
    LogCapture quiet;
    tree.Update(*nc_test::ReadXml(MainTreeFileText()));
    SetEngineMainTree(&tree);
  }
  void TearDown() override { SetEngineMainTree(nullptr); }

  // Normalizes through the NCO that serves the client at the connect point, as a host does.
  std::string Normalize(const char16_t* client, const char16_t* cp, const char16_t* number, TestLogger* log = nullptr,
                        VariableSet* out = nullptr) {
    const NumberConversionObject& nco = tree.GetNCOAdmin().GetNCO(tree.GetNCOAdmin().GetNCOFromClient(client, cp));
    VariableSet results;
    const PhoneNumber n = NormalizeWithNCO(nco, NormalizeParam(number, client, cp, VariableSet()), results, log);
    if (out) *out = results;
    return Narrow(n.GetText());
  }

  NCMainTree tree;
};

TEST_F(MainTreeFile, RequestsFindTheirNCOThroughTheFallBackChain) {
  struct Case {
    const char16_t* client;
    const char16_t* cp;
    const char* nco;
    const char* normalized;  // of the local number 1234567
  } cases[] = {
      {u"Fax", u"Berlin desk", "BerlinNCO", "+49301234567"},  // the connect point's NCO and location
      {u"Fax", u"Somewhere", "MunichNCO", "+49891234567"},    // unknown connect point: DefaultConnectPoint
      {u"Nobody", u"Desk", "BerlinNCO", "+49301234567"},      // unknown client: "Default"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nco);
    EXPECT_EQ(Narrow(tree.GetNCOAdmin().GetNCOFromClient(c.client, c.cp)), c.nco);
    EXPECT_EQ(Normalize(c.client, c.cp, u"1234567"), c.normalized);
  }
  const NumberConversionObject& berlin = tree.GetNCOAdmin().GetNCO(u"BerlinNCO");
  VariableSet results;
  EXPECT_EQ(Narrow(LocalizeWithNCO(berlin, LocalizeParam(PhoneNumber(u"+49891234567"), u"Fax", u"Berlin desk", VariableSet()),
                                   results, nullptr)),
            "0891234567");
  EXPECT_EQ(CheckCallTypeWithNCO(berlin, LocalizeParam(PhoneNumber(u"+49301234567"), u"Fax", u"Berlin desk", VariableSet()),
                                 nullptr),
            CallTypeValue::Area);

  // Without "Default" the NCO "Standard" serves, on the master location (Munich). The change is
  // synchronized as a differential update would be, which empties the caches.
  tree.GetClientList().RemoveProperty(Vo::String(u"Default"));
  tree.Synchronize();
  EXPECT_EQ(Narrow(tree.GetNCOAdmin().GetNCOFromClient(u"Nobody", u"Desk")), "Standard");
  EXPECT_EQ(Normalize(u"Nobody", u"Desk", u"1234567"), "+49891234567");
}

TEST_F(MainTreeFile, TheCacheAnswersRepeatsForgetsOldEntriesAndEmptiesOnUpdate) {
  TestLogger first, second;
  VariableSet firstVars, secondVars;
  EXPECT_EQ(Normalize(u"Fax", u"Office", u"0301234", &first, &firstVars), "+49301234");
  EXPECT_TRUE(HasLine(first, "finished: matched"));
  EXPECT_EQ(Normalize(u"Fax", u"Office", u"0301234", &second, &secondVars), "+49301234");
  EXPECT_FALSE(HasLine(second, "finished: matched"));  // the rules did not run
  EXPECT_EQ(Narrow(firstVars.GetText()), Narrow(secondVars.GetText()));

  // A clean-up runs at every 101st store (counted over all caches of the result type): after
  // 202 new entries with room for 50, the oldest is gone and the newest 50 all answer.
  tree.GetGlobalSettings().SetMaxNumberCacheItems(50);
  std::vector<std::u16string> numbers;
  for (int i = 0; i < 202; ++i) numbers.push_back(u"0301" + std::u16string(1, u'0' + i / 100) +
                                                  std::u16string(1, u'0' + i / 10 % 10) + std::u16string(1, u'0' + i % 10));
  for (const auto& n : numbers) Normalize(u"Fax", u"Office", n.c_str());
  for (std::size_t i = numbers.size() - 50; i < numbers.size(); ++i) {
    TestLogger log;
    Normalize(u"Fax", u"Office", numbers[i].c_str(), &log);
    EXPECT_FALSE(HasLine(log, "finished: matched")) << i;
  }
  TestLogger oldest;
  Normalize(u"Fax", u"Office", numbers.front().c_str(), &oldest);
  EXPECT_TRUE(HasLine(oldest, "finished: matched"));

  // Reading the file again clears every cache.
  {
    LogCapture quiet;
    tree.Update(*nc_test::ReadXml(MainTreeFileText()));
  }
  TestLogger afterUpdate;
  Normalize(u"Fax", u"Office", numbers.back().c_str(), &afterUpdate);
  EXPECT_TRUE(HasLine(afterUpdate, "finished: matched"));
}

TEST_F(MainTreeFile, AnExportedNCORoundTripsThroughXml) {
  RefHolder<ImportExportNCO> exported;
  tree.GetNCOAdmin().GetNCO(u"MunichNCO").CreateImportExportNCO(exported);
  ASSERT_TRUE(exported);

  auto target = RefHolder<Vo::Config::XMLMemoryTarget>::Adopt(new Vo::Config::XMLMemoryTarget());
  Vo::Config::ConfigArchiveXML writer(target.Get());
  writer.Write(*exported);
  ImportExportNCO imported(u"MunichNCO");
  imported.Update(*nc_test::ReadXml(target->GetBytes()));

  // Each child carries the name it was copied from and the content of that object.
  struct Child {
    Property& copy;
    const Property& source;
    const char* name;
  } children[] = {
      {imported.GetLocation(), tree.GetLocationAdmin().GetLocation(u"Munich"), "Munich"},
      {imported.GetRuleIn(), tree.GetRuleInAdmin().GetRuleIn(u"Munich normalize"), "Munich normalize"},
      {imported.GetRuleOut(), tree.GetRuleOutAdmin().GetRuleOut(u"Munich localize"), "Munich localize"},
      {imported.GetCallTypeCheck(), tree.GetCallTypeCheckAdmin().GetCallTypeCheck(u"MasterCallTypeCheck"), "German"},
  };
  for (const auto& c : children) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Narrow(c.copy.GetValueString()), c.name);
    RefHolder<Property> back = RefHolder<Property>::Adopt(c.copy.Clone());
    back->SetKey(c.source.GetKey());
    back->SetValueString(c.source.GetValueString());
    EXPECT_TRUE(static_cast<const Vo::Config::ConfigObject&>(*back) == c.source);
  }

  // A node that has only some of the four updates those and names the missing ones.
  LogCapture capture;
  ImportExportNCO partial(u"p");
  partial.Update(*nc_test::ReadXml(R"(<?xml version="1.0"?><ConfigArchive version="1.2">
    <ImportExportNCO name="p" value=""><RuleIn name="RuleIn" value="Other"/><Location name="Location" value="X"/>
    </ImportExportNCO></ConfigArchive>)"));
  EXPECT_EQ(Narrow(partial.GetRuleIn().GetValueString()), "Other");
  EXPECT_EQ(Narrow(partial.GetLocation().GetValueString()), "X");
  const auto lines = capture.Take();
  auto logged = [&](const char* text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("ImportExportNCO::Update: missing node 'RuleOut'."));
  EXPECT_TRUE(logged("ImportExportNCO::Update: missing node 'CallTypeCheckName'."));
  EXPECT_FALSE(logged("missing node 'Location'"));

  // An NCO whose rule set the tree does not hold cannot be exported.
  tree.GetNCOAdmin().AddNCO(NumberConversionObject(u"Broken", u"Munich", u"No such rules", u"Munich localize", u"German"));
  LogCapture quiet;
  EXPECT_THROW(tree.GetNCOAdmin().GetNCO(u"Broken").CreateImportExportNCO(exported), MissingPropertyException);
}

}  // namespace
