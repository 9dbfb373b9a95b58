// Conversions on eight threads while a writer keeps clearing the caches under the tree's lock:
// every result equals the one-thread result. One rule writes into the conversion's location and
// reads a request variable, so a shared location or a request value kept in a shared rule would
// show as a wrong result.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cn_network.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/conversion_drivers.h"

using namespace Vo::NumberConversion;
using nc_test::Narrow;

namespace {

struct ThreadRequest {
  const char16_t* number;
  const char16_t* input;
};

std::string ThreadNormalize(const NumberConversionObject& nco, const ThreadRequest& r) {
  VariableSet variables, results;
  variables.SetFromText(r.input);
  return Narrow(NormalizeWithNCO(nco, NormalizeParam(r.number, u"Fax", u"Office", variables), results, nullptr).GetText());
}

}  // namespace

TEST(ConversionThreads, EightThreadsAndAWriterAgreeWithOneThread) {
  NCMainTree tree;
  {
    nc_test::LogCapture quiet;
    tree.GetLocationAdmin().Update(*nc_test::ReadXml(nc_test::kCnNetwork));
    tree.GetLocationAdmin().GetLocation(u"Munich").GetVarSet().SetVariable(u"Seen", u"0");
  }
  RuleIn in(u"Tagging");
  RuleRegExp rule(RulePurpose::ConvertIn, u"([0-9]+)");
  rule.SetKey(u"Tag");
  rule.GetAssignmentSet().Add(Assignment(u"NumberResult", u"+<Location.VarSet.Seen><Input.Tag>$1"));
  rule.GetAssignmentSet().Add(Assignment(u"Location.VarSet.Seen", u"9"));
  in.GetConvertRules().AddRule(rule);
  tree.GetRuleInAdmin().AddRuleIn(in);
  tree.GetNCOAdmin().AddNCO(NumberConversionObject(u"N", u"Munich", u"Tagging", u"", u""));
  tree.GetNCOAdmin().AddClient(u"Fax", u"N");
  SetEngineMainTree(&tree);
  const NumberConversionObject& nco = tree.GetNCOAdmin().GetNCO(u"N");

  const std::vector<ThreadRequest> requests = {
      {u"11", u"Tag=1"}, {u"11", u"Tag=2"}, {u"22", u"Tag=1"}, {u"33", u"Tag=3"}, {u"44", u"Tag=4;Other=x"}};
  std::vector<std::string> expected;
  for (const auto& r : requests) expected.push_back(ThreadNormalize(nco, r));
  EXPECT_EQ(expected[0], "+0111");  // the location's original value, the request's tag
  EXPECT_EQ(expected[1], "+0211");

  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::thread writer([&] {
    while (!stop) {
      Vo::GuardWrite guard(tree.GetLock());
      tree.ClearCache();
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::size_t k = static_cast<std::size_t>(t + i) % requests.size();
        if (ThreadNormalize(nco, requests[k]) != expected[k]) ++mismatches;
      }
    });
  for (auto& r : readers) r.join();
  stop = true;
  writer.join();
  SetEngineMainTree(nullptr);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(Narrow(tree.GetLocationAdmin().GetLocation(u"Munich").GetVarSet().GetVariableValue(u"Seen")), "0");
}
