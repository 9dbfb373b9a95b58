// The team's German rule files for a Munich location: normalising, localising and the call-type
// split, each checked against libphonenumber's reading of the same numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/call_type_check.h"
#include "numberconversion/rule_in_out.h"
#include "testing/python_tool.h"

using namespace Vo::NumberConversion;
using nc_test::Narrow;
using nc_test::Refs;
using Vo::RefHolder;

namespace {

std::string MunichFixture(const char* name) {
  return nc_test::FixtureText(name);
}

template <class Tree>
RefHolder<Tree> LoadMunichTree(const char* file, const Location& munich) {
  auto node = nc_test::ReadXml(MunichFixture(file));
  auto tree = RefHolder<Tree>::Adopt(new Tree(node->GetKey()));
  tree->Update(*node);
  Refs load;
  load.Loc(u"Location", munich);
  tree->TryToResolveRefs(*load);
  return tree;
}

// Runs the tree on one number; "-" when no rule matched.
template <class Tree>
std::string MunichConvert(const Tree& tree, const Location& munich, const std::string& number) {
  Refs refs;
  refs.Var(u"NumberInput", Vo::String(number.c_str()).GetBuffer()).Set(u"Result", u"", true).Loc(u"Location", munich);
  auto result = RefHolder<Variable>::Adopt(new Variable(u"NumberResult"));
  refs->AddProperty(*result, u"NumberResult");
  bool matched;
  if constexpr (std::is_same_v<Tree, RuleIn>)
    matched = tree.Normalize(*refs, nullptr);
  else
    matched = tree.Localize(*refs, nullptr);
  return matched ? Narrow(result->GetValueString()) : "-";
}

// One line of libphonenumber's answer per number.
std::vector<std::string> Phonenumbers(const std::string& script, const std::vector<std::string>& numbers) {
  std::string input;
  for (const auto& n : numbers) input += n + "\n";
  const std::string out = testing_support::RunPython(
      "import sys\ntry:\n    import phonenumbers as p\nexcept ImportError:\n"
      "    sys.exit('python3-phonenumbers is needed')\n"
      "for x in sys.stdin.read().split():\n" + script, input);
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class MunichRules : public testing::Test {
 protected:
  void SetUp() override {
    munich->SetCountryCode(u"49");
    munich->SetAreaCode(u"89");
    nc_test::LogCapture quiet;
    normalize = LoadMunichTree<RuleIn>("munich_normalize.xml", *munich);
    localize = LoadMunichTree<RuleOut>("munich_localize.xml", *munich);
  }
  RefHolder<Location> munich = RefHolder<Location>::Adopt(new Location(u"Munich"));
  RefHolder<RuleIn> normalize;
  RefHolder<RuleOut> localize;
};

const std::vector<std::string> kDialled = {
    "0891234567",     "089 1234567",  "03012345678",   "004930123456",  "+4940123456", "015112345678",
    "00441632960961", "0015417543010", "+33123456789", "0043 1 5123456", "06221 12345"};

}  // namespace

TEST_F(MunichRules, NormaliseAndLocaliseAsLibphonenumberReadsTheNumbers) {
  std::vector<std::string> dialled;
  for (std::string n : kDialled) {
    n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
    dialled.push_back(n);
  }
  const auto e164 = Phonenumbers("    print(p.format_number(p.parse(x, 'DE'), p.PhoneNumberFormat.E164))\n", dialled);
  ASSERT_EQ(e164.size(), dialled.size());
  for (std::size_t i = 0; i < dialled.size(); ++i)
    EXPECT_EQ(MunichConvert(*normalize, *munich, dialled[i]), e164[i]) << dialled[i];
  EXPECT_EQ(MunichConvert(*normalize, *munich, "1234567"), "+49891234567");  // a local number

  // Back from the normalised form: German numbers outside Munich in the national form, foreign
  // ones as dialled from Germany; Munich's own numbers lose the area code too.
  const auto dialledHere = Phonenumbers(
      "    n = p.parse(x)\n"
      "    f = p.format_out_of_country_calling_number(n, 'DE')\n"
      "    print(''.join(c for c in f if c.isdigit()))\n",
      e164);
  ASSERT_EQ(dialledHere.size(), e164.size());
  for (std::size_t i = 0; i < e164.size(); ++i) {
    std::string expected = dialledHere[i];
    if (e164[i].rfind("+4989", 0) == 0) expected = expected.substr(3);  // "089" dialled locally
    EXPECT_EQ(MunichConvert(*localize, *munich, e164[i]), expected) << e164[i];
  }
  EXPECT_EQ(MunichConvert(*localize, *munich, "0891234"), "-");  // not a normalised number
}

TEST_F(MunichRules, CallTypeSplitAgreesWithLibphonenumber) {
  CallTypeCheck check(u"MunichTypes");
  auto add = [&](int type, const Condition& condition) {
    CallTypeCheckItem item(type);
    item.GetConditionSet()->GetConditionVector().Add(condition);
    check.GetCheckItemList().Add(item);
  };
  add(CallTypeValue::Internal, ConditionNumberLength(u"4", LengthCheckMode::LessOrEqual));
  add(CallTypeValue::Area, ConditionRegExp(u"<NumberInput>", u"\\+<CountryCode><AreaCode>[0-9]+"));
  add(CallTypeValue::National, ConditionRegExp(u"<NumberInput>", u"\\+<CountryCode>[0-9]+"));
  add(CallTypeValue::International, ConditionRegExp(u"<NumberInput>", u"\\+[0-9]+"));
  Refs load;
  load.Loc(u"Location", *munich);
  check.TryToResolveRefs(*load);

  std::vector<std::string> normalised;
  for (std::string n : kDialled) {
    n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
    normalised.push_back(MunichConvert(*normalize, *munich, n));
  }
  // Abroad: another region; Area: Munich's geographic code; National: the rest of Germany.
  const auto split = Phonenumbers(
      "    n = p.parse(x)\n"
      "    if p.region_code_for_number(n) != 'DE': print('International')\n"
      "    else:\n"
      "        nsn = p.national_significant_number(n)\n"
      "        l = p.length_of_geographical_area_code(n)\n"
      "        print('Area' if l and nsn[:l] == '89' else 'National')\n",
      normalised);
  ASSERT_EQ(split.size(), normalised.size());
  for (std::size_t i = 0; i < normalised.size(); ++i) {
    Refs refs;
    refs.Var(u"NumberInput", Vo::String(normalised[i].c_str()).GetBuffer()).Loc(u"Location", *munich);
    EXPECT_EQ(Narrow(CallTypeToText(check.Check(*refs, nullptr))), split[i]) << normalised[i];
  }
  Refs own;
  own.Var(u"NumberInput", u"1234").Loc(u"Location", *munich);
  EXPECT_EQ(check.Check(*own, nullptr), CallTypeValue::Internal);  // an extension of the site
}
