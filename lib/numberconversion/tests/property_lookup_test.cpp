// Variable references in rule texts: cutting, resolution routes, load time versus conversion
// time, and the quoting of values inserted into patterns.
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <string>

#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/property_lookup.h"
#include "testing/run_command.h"

using namespace Vo::NumberConversion;
using nc_test::Narrow;
using nc_test::Refs;
using Vo::RefHolder;
using PL = PropertyLookup;

namespace {

// The outcome of a replacement as text: the result, "<missing>" or "<invalid>".
std::string Replace(const char16_t* text, PropReferenceSet& refs, bool resolveAll, bool throwIfMissing,
                    PL::Insert insert = PL::Insert::AsText) {
  // Both exceptions become plain words, so a table can state results and failures in one column.
  // Other exceptions pass through and fail the test.
  try {
    return Narrow(PL::ReplaceVariablesByValue(text, refs, resolveAll, throwIfMissing, nullptr, insert));
  } catch (const InvalidExpressionException&) {
    return "<invalid>";
  } catch (const MissingPropertyException&) {
    return "<missing>";
  }
}

// Turns the process-wide lookup switch on for one scope. The destructor sets it to off rather than
// to its earlier value, so these guards must not be nested; it also runs when an ASSERT leaves the
// test early.
struct CnSwitch {
  explicit CnSwitch(bool on) { SetCorporateNetworkLookupActive(on); }
  ~CnSwitch() { SetCorporateNetworkLookupActive(false); }
};

}  // namespace

TEST(PropertyLookupTest, CutsTextsAndRefusesBrokenOnesInEveryMode) {
  Refs refs;
  refs.Set(u"Client", u"A=1;B=2;Ref=<A>");
  // Each text is tried in both modes because they differ on missing variables: conversion throws,
  // load time yields empty text for the whole input. Broken brackets are refused in both, except
  // that in "<Prefix>a>b" conversion already stops at the missing Prefix before reaching the stray
  // ">".
  struct Case {
    const char16_t* text;
    const char* conversion;  // resolveAll, throwing
    const char* load;        // load time
  } cases[] = {
      {u"", "", ""},
      {u"plain 0891", "plain 0891", "plain 0891"},
      {u"<Client.A><Client.B>", "12", "12"},
      {u"x<Client.A>y", "x1y", "x1y"},
      {u"<Client.Ref>", "<A>", "<A>"},  // a value is never resolved again
      {u"a<Client.A", "<invalid>", "<invalid>"},
      {u"a>b", "<invalid>", "<invalid>"},
      {u"<Client.A>>", "<invalid>", "<invalid>"},
      {u"<a<Client.A>>", "<invalid>", "<invalid>"},
      {u"x<Prefix>y", "<missing>", ""},  // load time: empty, not the literal parts
      {u"<Prefix>a>b", "<missing>", "<invalid>"},  // an unresolved reference hides no broken rest
  };
  for (const auto& c : cases) {
    // Names the text in failure output, which would otherwise show only the two outcomes.
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(Replace(c.text, *refs, true, true), c.conversion);
    EXPECT_EQ(Replace(c.text, *refs, false, false), c.load);
  }
  EXPECT_TRUE(PL::IsValidFormatString(u"a<b>c"));
  // Empty text is not a valid format string, although replacing variables in it succeeds and gives
  // empty text.
  EXPECT_FALSE(PL::IsValidFormatString(u""));
  EXPECT_FALSE(PL::IsValidFormatString(u"a<b"));
}

TEST(PropertyLookupTest, MissingVariableNamesItself) {
  Refs refs;
  try {
    PL::ReplaceVariablesByValue(u"0<Prefix>", *refs, true, true, nullptr);
    // Reached only when the call returns normally, which would otherwise let the test pass without
    // checking anything.
    FAIL() << "no exception";
  } catch (const MissingPropertyException& e) {
    EXPECT_EQ(Narrow(e.GetMessage()), "Could not resolve value of variable 'Prefix'.");
  }
}

TEST(PropertyLookupTest, ScopeSearchTakesTheInnermostScopeThatHoldsTheName) {
  auto location = RefHolder<Location>::Adopt(new Location(u"Munich"));
  location->GetVarSet().SetVariable(u"X", u"location");
  const char* order[] = {"Result", "Input", "ConnectPoint", "Client", "Location", "Global"};
  // Scope i and every scope behind it hold X; the search must find scope i.
  for (int first = 0; first < 6; ++first) {
    Refs refs;
    // Location is null here because it comes from a Location object registered below, not from a
    // variable set.
    const char16_t* entries[] = {u"Result", u"Input", u"ConnectPoint", u"Client", nullptr, u"Global"};
    for (int i = first; i < 6; ++i) {
      if (!entries[i]) continue;
      // Each scope stores its own name as the value of X, so the value found tells which scope
      // won. With first at 2 the search has to return "ConnectPoint", although Client, Location
      // and Global hold X too.
      std::u16string text = u"X=" + Vo::String(order[i]).Str();
      refs.Set(entries[i], text.c_str());
    }
    refs.Loc(u"Location", *location);
    // The location is shared by all rounds, so the removal is permanent. It may happen only in the
    // last round, where Global alone is to hold X; round 4 still needs the location's value.
    if (first > 4) location->GetVarSet().RemoveVariable(u"X");
    TestLogger log;
    Vo::String value;
    ASSERT_TRUE(PL::TranslateAliasToValue(u"<X>", value, *refs, true, true, &log)) << order[first];
    // The location's X was set to lowercase "location" before the loop, hence the separate
    // expectation for round 4.
    EXPECT_EQ(Narrow(value), first == 4 ? "location" : order[first]);
    ASSERT_EQ(log.GetLines().GetCount(), 1u);
    // The log must give the qualified name of the scope that was hit, for example "<X> ->
    // <Client.X>" in round 3.
    EXPECT_NE(Narrow(log.GetLines().GetAt(0)).find(std::string("<X> -> <") + order[first] + ".X>"),
              std::string::npos);
    // A single name is never searched at load time.
    EXPECT_FALSE(PL::TranslateAliasToValue(u"X", value, *refs, false, false, nullptr));
  }
}

TEST(PropertyLookupTest, LoadTimeTakesNothingThatBelongsToOneConversion) {
  auto location = RefHolder<Location>::Adopt(new Location(u"Munich"));
  location->SetCountryCode(u"49");
  location->GetVarSet().SetVariable(u"Prefix", u"0");
  Refs refs;
  // NumberInput, Input and Result belong to a single conversion, so load time has to leave them
  // unresolved even though values are present. Client is fixed configuration and resolves in both
  // modes.
  refs.Var(u"NumberInput", u"+4989123").Set(u"Input", u"Dial=9").Set(u"Result", u"R=1").Set(u"Client", u"C=7");
  refs.Loc(u"Location", *location).Loc(u"CNDestLocation", *location);
  // The switch is on so that the empty load-time result for CNDestLocation comes from the mode and
  // not from a disabled lookup.
  CnSwitch cn(true);
  struct Case {
    const char16_t* text;
    const char* load;
    const char* conversion;
  } cases[] = {
      {u"<NumberInput>", "", "+4989123"},
      {u"<Input.Dial>", "", "9"},
      {u"<Result.R>", "", "1"},
      {u"<CNDestLocation.Name>", "", "Munich"},
      {u"<Client.C>", "7", "7"},
      {u"<CountryCode>", "49", "49"},  // location alias
      {u"<Location.Prefix>", "0", "0"},  // location variable set
      {u"<Location.VarSet.Prefix>", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(Replace(c.text, *refs, false, false), c.load);
    EXPECT_EQ(Replace(c.text, *refs, true, true), c.conversion);
  }
}

TEST(PropertyLookupTest, SiteReferencesNeedTheCorporateNetworkSwitch) {
  auto site = RefHolder<Location>::Adopt(new Location(u"Berlin"));
  Refs refs;
  refs.Loc(u"CNDestLocation", *site);
  // The site is registered, yet its reference counts as missing while the switch is off. This
  // relies on earlier tests having left it off.
  EXPECT_EQ(Replace(u"<CNDestLocation.Name>", *refs, true, true), "<missing>");
  // From here to the end of the test the same reference resolves.
  CnSwitch cn(true);
  EXPECT_EQ(Replace(u"<CNDestLocation.Name>", *refs, true, true), "Berlin");
}

TEST(PropertyLookupTest, ValuesEnterPatternsQuotedUnlessMarkedAsPatternText) {
  Refs refs;
  // The value gathers regex metacharacters with "#", "-", a space and "/". It must hold no ";",
  // which would start another variable, and no single quote, which would end the shell quoting in
  // the Python command below.
  refs.Set(u"Input", u"Dial=1.2(3)*+?|[x]{2}\\$^#- /");
  refs.Set(u"Client", u"Digits=[0-9]+");
  Vo::String quoted = PL::ReplaceVariablesByValue(u"<Input.Dial>", *refs, true, true, nullptr, PL::Insert::AsPattern);
  // Reading the value back from the references compares the pattern with what was really stored,
  // not with a second copy of the literal.
  Vo::String value = refs->GetValue(Vo::StringList(u"Input.Dial", u"."));
  // Boost: the quoted value matches exactly the value.
  boost::wregex pattern(std::wstring(quoted.Str().begin(), quoted.Str().end()));
  std::wstring wideValue(value.Str().begin(), value.Str().end());
  EXPECT_TRUE(boost::regex_match(wideValue, pattern));
  EXPECT_FALSE(boost::regex_match(std::wstring(L"1x2(3)"), pattern));
  // Python's re agrees that the quoted pattern means the literal text.
  auto [status, out] = testing_support::RunCommand(
      "/usr/bin/python3 -c 'import re,sys; p=sys.argv[1]; v=sys.argv[2]; "
      "print(bool(re.fullmatch(p, v)))' '" + Narrow(quoted) + "' '" + Narrow(value) + "'");
  // A nonzero status means the command itself failed, so its output would say nothing about the
  // quoting.
  ASSERT_EQ(status, 0) << "python3 (package python3) is needed";
  EXPECT_EQ(out, "True\n");

  EXPECT_EQ(Replace(u"0<re:Client.Digits>", *refs, true, true, PL::Insert::AsPattern), "0[0-9]+");
  // Without the "re:" mark the brackets, the hyphen and the plus are escaped, so the pattern
  // matches the text "[0-9]+" and not a run of digits.
  EXPECT_EQ(Replace(u"0<Client.Digits>", *refs, true, true, PL::Insert::AsPattern), "0\\[0\\-9\\]\\+");
  // When inserting as plain text the mark is still removed, and the value goes in unescaped.
  EXPECT_EQ(Replace(u"0<re:Client.Digits>", *refs, true, true), "0[0-9]+");
}

// Each reference is replaced by 0 before the pattern is compiled: "<AreaCode>([0-9]+)" is checked
// as "0([0-9]+)". An unclosed group and an unclosed reference both make it invalid.
TEST(PropertyLookupTest, PatternValidityWithReferencesStandingForZero) {
  EXPECT_TRUE(PL::IsValidRegExpWithVariables(u"<AreaCode>([0-9]+)", false));
  EXPECT_FALSE(PL::IsValidRegExpWithVariables(u"<AreaCode>([0-9]+", false));
  EXPECT_FALSE(PL::IsValidRegExpWithVariables(u"<AreaCode([0-9]+)", false));
  // With true as second argument an invalid pattern throws instead of returning false, for a regex
  // error as well as for a stray bracket.
  EXPECT_THROW(PL::IsValidRegExpWithVariables(u"([0-9]+", true), InvalidExpressionException);
  EXPECT_THROW(PL::IsValidRegExpWithVariables(u"a>", true), InvalidExpressionException);
}
