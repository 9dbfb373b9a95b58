// Call-type checkers: items in order, the first that holds decides; corporate-network calls.
#include <gtest/gtest.h>

#include <string>

#include "cn_network.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/call_type_check.h"
#include "numberconversion/location_admin.h"
#include "numberconversion/property_lookup.h"

using namespace Vo::NumberConversion;
using nc_test::HasLine;
using nc_test::LogCapture;
using nc_test::Narrow;
using nc_test::Refs;
using Vo::RefHolder;

namespace {

// Each item gets exactly one condition. Items are appended, so the order of calls to this helper
// is the order in which the checker tries them.
void AddTypeItem(CallTypeCheck& check, int type, const Condition& condition) {
  CallTypeCheckItem item(type);
  item.GetConditionSet()->GetConditionVector().Add(condition);
  check.GetCheckItemList().Add(item);
}

// Munich's table over normalised numbers: short numbers are internal, then area, national and
// international by prefix.
RefHolder<CallTypeCheck> MunichChecker() {
  auto check = RefHolder<CallTypeCheck>::Adopt(new CallTypeCheck(u"MunichTypes"));
  // Has to stand before the patterns: a corporate network call to "+493055512" would otherwise
  // match the +49 pattern and come out as National.
  AddTypeItem(*check, CallTypeValue::Internal, ConditionVariable(u"CNConversion", CheckMode::Exists, u""));
  AddTypeItem(*check, CallTypeValue::Internal, ConditionNumberLength(u"4", LengthCheckMode::LessOrEqual));
  // The prefixes nest, so the narrowest comes first. "+498912345" fits all three patterns and is
  // Area only because this one is tried before +49 and the general one.
  AddTypeItem(*check, CallTypeValue::Area, ConditionRegExp(u"<NumberInput>", u"\\+4989[0-9]+"));
  AddTypeItem(*check, CallTypeValue::National, ConditionRegExp(u"<NumberInput>", u"\\+49[0-9]+"));
  AddTypeItem(*check, CallTypeValue::International, ConditionRegExp(u"<NumberInput>", u"\\+[0-9]+"));
  return check;
}

// Each test gets its own location admin, which is registered with the engine for the length of the
// test. The engine setting and the network switch are global, so TearDown must reset both.
class CallTypeCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    // Captures what is logged while the network is loaded, until SetUp returns.
    LogCapture quiet;
    admin->Update(*nc_test::ReadXml(nc_test::kCnNetwork));
    SetEngineLocationAdmin(admin.Get());
  }
  void TearDown() override {
    SetCorporateNetworkLookupActive(false);
    // Clears the engine's pointer while the admin member is still alive, since the fixture is
    // destroyed only after TearDown.
    SetEngineLocationAdmin(nullptr);
  }

  // The type the checker gives a number dialled at Munich, with an optional "Input" set.
  std::string TypeOf(const CallTypeCheck& check, const char16_t* number, const char16_t* input = u"",
                     TestLogger* log = nullptr) {
    // Built anew for each call, so nothing set for one number can influence the check of the next.
    Refs refs;
    refs.Var(u"NumberInput", number).Set(u"Input", input).Loc(u"Location", admin->GetLocation(u"Munich"));
    return Narrow(CallTypeToText(check.Check(*refs, log)));
  }

  RefHolder<LocationAdmin> admin = RefHolder<LocationAdmin>::Adopt(new LocationAdmin());
};

}  // namespace

// Runs with the network lookup off. "1234" has four characters and meets the length limit exactly;
// "+49891" has just the one digit that the Area pattern demands after +4989; "abc12345" is too
// long for the first rule and lacks the plus sign, so no item holds and the result is NotSet.
TEST_F(CallTypeCheckTest, MunichTable) {
  RefHolder<CallTypeCheck> check = MunichChecker();
  struct Case {
    const char16_t* number;
    const char* type;
  } cases[] = {
      {u"1234", "Internal"},       {u"+498912345", "Area"},          {u"+493012345", "National"},
      {u"+4312345", "International"}, {u"+49891", "Area"},           {u"abc12345", "NotSet"},
      {u"+493055512", "National"},  // Berlin is a site, but the corporate network is off
  };
  for (const auto& c : cases) EXPECT_EQ(TypeOf(*check, c.number), c.type) << Narrow(Vo::String(c.number));

  // A clone decides alike.
  RefHolder<CallTypeCheck> copy = RefHolder<CallTypeCheck>::Adopt(check->Clone());
  EXPECT_EQ(TypeOf(*copy, u"+498912345"), "Area");
}

// Shows which items are passed over before one decides. For "1", item 0 throws, item 1 holds but
// carries NotSet, item 2 holds but its type text is not recognised, and item 3 gives External.
// Item 4 would hold as well, but comes too late.
TEST_F(CallTypeCheckTest, OrderNotSetItemsAndFailingItems) {
  LogCapture capture;
  CallTypeCheck empty(u"Empty");
  // An empty list is no error: the result is NotSet, and it is still logged even though no logger
  // is passed.
  EXPECT_EQ(TypeOf(empty, u"1"), "NotSet");
  bool named = false;
  for (const auto& line : capture.Take()) named |= line.find("resulting call type: 'NotSet'") != std::string::npos;
  EXPECT_TRUE(named);

  CallTypeCheck check(u"Ordered");
  AddTypeItem(check, CallTypeValue::Area, ConditionRegExp(u"<Nowhere.Value>", u".*"));  // throws
  AddTypeItem(check, CallTypeValue::NotSet, ConditionRegExp(u"<NumberInput>", u".*"));  // holds, decides nothing
  CallTypeCheckItem misspelled(CallTypeValue::Area);
  // Written straight into the property, past the typed constructor, because the type text is
  // case-sensitive: "area" is not "Area".
  misspelled.GetProperty(u"ResultingCallType").SetValueString(u"area");
  misspelled.Synchronize();
  check.GetCheckItemList().Add(misspelled);
  // Index 2 is the misspelled item, after the two added above. Its condition matches everything,
  // so only the unusable type can be the reason it does not decide.
  check.GetCheckItemList().GetItem(2).GetConditionSet()->GetConditionVector().Add(ConditionRegExp(u"<NumberInput>", u".*"));
  AddTypeItem(check, CallTypeValue::External, ConditionRegExp(u"<NumberInput>", u".*"));
  AddTypeItem(check, CallTypeValue::National, ConditionRegExp(u"<NumberInput>", u".*"));
  TestLogger log;
  EXPECT_EQ(TypeOf(check, u"1", u"", &log), "External");
  EXPECT_TRUE(HasLine(log, "Error: caught 'missing property' exception, message:"));
  EXPECT_TRUE(HasLine(log, "Ordered: call type = 'External' for number '1'"));
  // The indentation must be back at zero even though one item was left through an exception.
  EXPECT_EQ(log.GetIndent(), 0);
}

// With the lookup on, the same table gives other results: "+493055512" is National in the table
// test and Internal here, because the first item now holds.
TEST_F(CallTypeCheckTest, CorporateNetworkCallsAreMarked) {
  RefHolder<CallTypeCheck> check = MunichChecker();
  SetCorporateNetworkLookupActive(true);
  TestLogger log;
  EXPECT_EQ(TypeOf(*check, u"+493055512", u"", &log), "Internal");  // Berlin, reached through the network
  EXPECT_TRUE(HasLine(log, "originator location 'Munich': using NCO location"));
  EXPECT_TRUE(HasLine(log, "corporate network call: originator location: 'Munich', destination location: 'Berlin'"));
  // Hamburg has no numbers of its own, so it counts every public number as its own.
  EXPECT_EQ(TypeOf(*check, u"+493012345"), "Internal");
  EXPECT_EQ(TypeOf(*check, u"abc12345"), "NotSet");  // not a number: no site, no mark

  // The caller may name the originator, or say there is none.
  EXPECT_EQ(TypeOf(*check, u"+493055512", u"CNOrgLocationID=Berlin"), "Internal");
  TestLogger none;
  // Naming CNNoOrgLocation turns the network conversion off for this one call although the global
  // switch is on, so the number falls through to the +49 pattern.
  EXPECT_EQ(TypeOf(*check, u"+493055512", u"CNOrgLocationID=CNNoOrgLocation", &none), "National");
  EXPECT_TRUE(HasLine(none, "originator location 'CNNoOrgLocation' -> no corporate network conversion"));
  EXPECT_TRUE(HasLine(none, "no corporate network conversion"));
  // An originator that is not a site of the network is not an error; the call is typed like a
  // public one.
  EXPECT_EQ(TypeOf(*check, u"+493055512", u"CNOrgLocationID=Vienna"), "National");  // no site
}

// Loads a checker from XML with two items: the first limits the length to four, the second has no
// condition set. The first item's element is called Whatever, yet it is read like the other, so
// the element name does not decide whether an entry counts.
TEST_F(CallTypeCheckTest, ReadFromAFile) {
  auto tree = nc_test::ReadXml(R"xml(<?xml version="1.0"?>
<ConfigArchive version="1.2">
 <CallTypeCheck name="Types" value="">
  <CheckItemList name="CheckItemList" value="check">
   <Whatever name="check[0]" value="">
    <Variable name="ResultingCallType" value="Internal"/>
    <ConditionSet name="ConditionSet" value=""><Variable name="ANDLinked" value="true"/>
     <ConditionVector name="ConditionVector" value="Condition">
      <ConditionNumberLength name="Condition[0]" value="">
       <Variable name="Length" value="4"/><Variable name="CheckMode" value="less or equal"/>
      </ConditionNumberLength>
     </ConditionVector>
    </ConditionSet>
   </Whatever>
   <CallTypeCheckItem name="check[1]" value="">
    <Variable name="ResultingCallType" value="External"/>
   </CallTypeCheckItem>
  </CheckItemList>
 </CallTypeCheck>
</ConfigArchive>)xml");
  LogCapture capture;
  CallTypeCheck check;
  // The checker was created without a name, so it takes its key from the tree before the content
  // is read.
  check.SetKey(tree->GetKey());
  check.Update(*tree);
  bool warned = false;
  for (const auto& line : capture.Take())
    warned |= line.find("CallTypeCheckItem::Update: missing node 'ConditionSetName'.") != std::string::npos;
  // The absent condition set is only warned about; the item itself stays in the list, as the count
  // of two confirms.
  EXPECT_TRUE(warned);
  ASSERT_EQ(check.GetCheckItemList().GetCount(), 2u);
  // Three characters are within the limit of four, so the first item decides; the six of "123456"
  // are not, which leaves the call to the second.
  EXPECT_EQ(TypeOf(check, u"123"), "Internal");
  EXPECT_EQ(TypeOf(check, u"123456"), "External");  // an item without conditions always holds
}
