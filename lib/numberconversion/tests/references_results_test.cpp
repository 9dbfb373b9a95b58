/*
 * Checks the objects that surround a conversion: the named references a rule works on, purposes
 * and call types, log entries, result objects, the indented trace and the version information. Log
 * entries are turned into tab-separated text and partly read back, so the expected strings fix
 * both the field order and the rule that empty fields are left out. The reference tests compare
 * exact exception messages, which tell whether the set itself or a node below an entry failed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/prop_reference_set.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;
using Vo::RefHolder;

namespace {

// An empty list gives an empty path, which one test uses to show that such a path finds nothing.
Vo::StringList Path(std::initializer_list<const char16_t*> keys) {
  Vo::StringList path;
  for (const char16_t* key : keys) path.Add(key);
  return path;
}

// Catches MissingPropertyException only; another exception type leaves the helper and fails the
// test. The fallback text differs from the expected messages, so a call that does not throw is
// noticed too.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const MissingPropertyException& e) {
    return Narrow(e.GetMessage());
  }
  return "no exception";
}

}  // namespace

TEST(PropReferenceSetTest, WritableAndReadOnlyEntriesStayApart) {
  auto client = RefHolder<VariableSet>::Adopt(new VariableSet(u"ClientVars"));
  client->SetVariable(u"Prefix", u"0");
  auto result = RefHolder<VariableSet>::Adopt(new VariableSet(u"ResultVars"));
  PropReferenceSet refs;
  EXPECT_TRUE(refs.AddConstProperty(*client, u"Client"));
  // Both kinds of entry share one set of names: a name held by a read-only entry is refused for a
  // writable one, and the other way round two lines below.
  EXPECT_FALSE(refs.AddProperty(*result, u"Client"));
  EXPECT_TRUE(refs.AddProperty(*result, u"Result"));
  EXPECT_FALSE(refs.AddConstProperty(*client, u"Result"));

  // Comparing addresses shows that the set hands out the very node it was given, through the const
  // and the non-const access alike.
  EXPECT_EQ(&refs.GetProperty(Vo::String(u"Result")), result.Get());
  EXPECT_EQ(&refs.GetNonConstProperty(Vo::String(u"Result")), result.Get());
  // A read-only entry is reported as not existing when it is asked for as writable.
  EXPECT_EQ(MessageOf([&] { refs.GetNonConstProperty(Vo::String(u"Client")); }),
            "PropReferenceSet::GetNonConstProperty: Entry 'Client' does not exist.");
  EXPECT_TRUE(refs.HasProperty(Path({u"Client", u"Prefix"})));
  EXPECT_FALSE(refs.HasNonConstProperty(Path({u"Client", u"Prefix"})));
  EXPECT_FALSE(refs.HasProperty(Path({})));
  EXPECT_EQ(Narrow(refs.GetValue(Path({u"Client", u"Prefix"}))), "0");

  // A missing child below an entry is the node's own failure; a missing entry the set's.
  EXPECT_EQ(MessageOf([&] { refs.GetProperty(Path({u"Client", u"Nope"})); }),
            "Property 'Nope' does not exist as child of property 'ClientVars'.");
  // The message shows the full path "Input.X", although the search already fails at its first key.
  EXPECT_EQ(MessageOf([&] { refs.GetProperty(Path({u"Input", u"X"})); }),
            "PropReferenceSet::GetProperty: Entry 'Input.X' does not exist.");
  EXPECT_EQ(MessageOf([&] { refs.RemoveProperty(u"Input"); }),
            "PropReferenceSet::RemoveProperty: Entry 'Input' does not exist.");

  // Entries hold their nodes: the node outlives the caller's reference.
  VariableSet* held = client.Get();
  // Gives up the test's own reference, so from here on the node lives through the entry alone. The
  // entry is called Client while the node keeps its own key, ClientVars.
  client.Reset();
  EXPECT_EQ(Narrow(refs.GetProperty(Vo::String(u"Client")).GetKey()), "ClientVars");
  refs.RemoveProperty(u"Client");
  EXPECT_FALSE(refs.HasEntry(u"Client"));
  (void)held;

  std::vector<std::string> writable;
  // Client was removed above, which leaves Result as the one name to visit.
  for (auto it = refs.GetIterator(); !it.IsEnd(); ++it) writable.push_back(Narrow(it.GetName()));
  EXPECT_EQ(writable, std::vector<std::string>{"Result"});
}

TEST(PurposeOfNumberTest, GroupsAndMatching) {
  EXPECT_TRUE(IsCallingPurpose(PurposeValue::MonitorPoint));
  EXPECT_FALSE(IsCalledPurpose(PurposeValue::NotSet));
  // A value of -1 counts as called although NotSet does not, so the two must stay different
  // numbers.
  EXPECT_TRUE(IsCalledPurpose(-1));
  EXPECT_FALSE(IsCallingPurpose(PurposeValue::NotSet));
  // The match runs one way: the general purpose "Called" covers "Called.Extension", but the more
  // specific one does not cover the general one.
  EXPECT_TRUE(PurposeOfNumberMatches(u"Called", u"Called.Extension"));
  EXPECT_FALSE(PurposeOfNumberMatches(u"Called.Extension", u"Called"));
  EXPECT_TRUE(PurposeOfNumberMatches(u"Calling", u"Calling"));
  EXPECT_FALSE(PurposeOfNumberMatches(u"Calling", u"Called.CalledParty"));
  PurposeOfNumber purpose(PurposeValue::CalledDivertedParty);
  EXPECT_EQ(Narrow(purpose.GetValueString()), "Called.DivertedParty");
  EXPECT_EQ(Narrow(purpose.GetKey()), "PurposeOfNumber");
  // Names are compared with their case, so "called" is unknown and resets the purpose to NotSet
  // instead of keeping the earlier one.
  purpose.SetValueString(u"called");
  EXPECT_EQ(purpose.GetPurpose(), PurposeValue::NotSet);
}

TEST(LogEntryTest, TextFormRoundTripsEveryField) {
  VariableSet in, out;
  in.SetFromText(u"Location=Munich;PurposeOfNumber=Called");
  out.SetFromText(u"CallType=Area");
  auto entry = RefHolder<LogEntry>::Adopt(
      new LogEntry(ConversionAction::Localize, u"Standard", u"+498912345", in, u"Mail", out, u"012345"));
  entry->SetConnectPoint(u"Office");
  entry->SetCallTypeResult(CallTypeValue::Area);
  // Starting from zeros leaves the year and weekday unset, which does no harm because the text
  // form shows neither.
  SYSTEMTIME t{};
  t.wDay = 3;
  t.wMonth = 11;
  t.wHour = 7;
  t.wMinute = 5;
  t.wSecond = 9;
  t.wMilliseconds = 42;
  entry->SetTime(t);
  Vo::String text = entry->ToString();
  // Every field ends with a tab, the last one too. The time is written day first and padded, so 42
  // milliseconds become "042".
  EXPECT_EQ(Narrow(text),
            "Time: 03.11. 07:05:09:042\tNCO: Standard\tClient: Mail\tConnectPoint: Office\tAction: Localize\t"
            "NumberInput: +498912345\tVarSetIn: Location=Munich;PurposeOfNumber=Called\tNumberResult: 012345\t"
            "VarSetResult: CallType=Area\tCallTypeResult: Area\t");

  auto back = RefHolder<LogEntry>::Adopt(new LogEntry());
  // Starts from a different action, so the later check for Localize can pass only if FromString
  // really read it.
  back->SetAction(ConversionAction::CallTypeCheck);
  back->FromString(text);
  EXPECT_EQ(Narrow(back->ToString()), Narrow(text));
  EXPECT_EQ(back->GetAction(), ConversionAction::Localize);
  EXPECT_EQ(Narrow(back->GetVarSetIn().GetText()), "Location=Munich;PurposeOfNumber=Called");

  // A call-type record has no number result; unknown actions and keys are skipped.
  auto check = RefHolder<LogEntry>::Adopt(new LogEntry(CallTypeValue::National, u"Standard", u"030123", u"Mail"));
  // An empty field is omitted from the text, so clearing the time makes the expected string
  // independent of the clock.
  check->SetTimeText(u"");
  EXPECT_EQ(Narrow(check->ToString()),
            "NCO: Standard\tClient: Mail\tAction: CallTypeCheck\tNumberInput: 030123\tCallTypeResult: National\t");
  // Reading starts from defaults: the unknown "Dial" gives Normalize, not the earlier Localize,
  // and the call type falls back from Area to NotSet. A value ends at the next ": ", so "a: b" is
  // read as "a", while a time such as 07:05 survives because no blank follows its colons.
  back->FromString(u"Action: Dial\tColour: red\tNumberInput\tNCO: a: b\t");
  EXPECT_EQ(back->GetAction(), ConversionAction::Normalize);
  EXPECT_EQ(Narrow(back->GetNCO()), "a");
  EXPECT_EQ(back->GetCallTypeResult(), CallTypeValue::NotSet);
}

TEST(LogEntryTest, TimeTakesEveryFieldFromOneReading) {
  SYSTEMTIME t{};
  t.wDay = 31;
  t.wMonth = 12;
  t.wHour = 23;
  t.wMinute = 59;
  t.wSecond = 59;
  t.wMilliseconds = 999;
  EXPECT_EQ(Narrow(LogEntry::FormatTime(t)), "31.12. 23:59:59:999");
  auto entry = RefHolder<LogEntry>::Adopt(new LogEntry(u"1", u"c", u"cp", CallTypeValue::Internal,
                                                       ConversionAction::CallTypeCheck));
  std::string now = Narrow(entry->GetTime());
  // Two digits for each part and three for the milliseconds, plus six separators, make 19
  // characters, as in "31.12. 23:59:59:999". The ASSERT stops the test before the loop could index
  // past a shorter string.
  ASSERT_EQ(now.size(), 19u) << now;
  for (std::size_t i : {2u, 5u, 6u, 9u, 12u, 15u}) EXPECT_TRUE(now[i] == '.' || now[i] == ' ' || now[i] == ':') << now;
}

TEST(LogEntryTest, RequestFormsTakeTheRequestAndResult) {
  VariableSet vars;
  vars.SetFromText(u"a=1");
  NormalizeParam request(u"089 1", u"Mail", u"Office", vars);
  NormalizeResult result;
  result.SetPhoneNumber(PhoneNumber(u"+49891"));
  // The action follows from the type of the request. The result carries no variables, so no
  // VarSetResult field appears.
  auto entry = RefHolder<LogEntry>::Adopt(new LogEntry(request, result));
  entry->SetTimeText(u"");
  EXPECT_EQ(Narrow(entry->ToString()),
            "Client: Mail\tConnectPoint: Office\tAction: Normalize\tNumberInput: 089 1\tVarSetIn: a=1\t"
            "NumberResult: +49891\t");
  // The variable attached to the phone number stays part of NumberInput as ";x=2", while the empty
  // variable set produces no VarSetIn field.
  LocalizeParam localize(PhoneNumber(u"+49891;x=2"), u"Mail", u"DefaultConnectPoint", VariableSet());
  auto local = RefHolder<LogEntry>::Adopt(new LogEntry(localize, u"0891"));
  local->SetTimeText(u"");
  EXPECT_EQ(Narrow(local->ToString()),
            "Client: Mail\tConnectPoint: DefaultConnectPoint\tAction: Localize\tNumberInput: +49891;x=2\t"
            "NumberResult: 0891\t");
}

TEST(ResultsTest, ResultsCopyTheirVariables) {
  NormalizeResult a;
  a.GetVariables().SetVariable(u"x", u"1");
  // Copying has to duplicate the variables. If both results shared one set, changing b would also
  // turn a's x into 2.
  NormalizeResult b(a);
  b.GetVariables().SetVariable(u"x", u"2");
  EXPECT_EQ(Narrow(a.GetVariables().GetText()), "x=1");
  a = b;
  EXPECT_EQ(Narrow(a.GetVariables().GetText()), "x=2");
  LocalizeResult c;
  c.SetText(u"0891");
  c.GetVariables().SetVariable(u"y", u"3");
  LocalizeResult d;
  d = c;
  // Changing the source after the assignment shows that d holds its own variables.
  c.GetVariables().SetVariable(u"y", u"4");
  EXPECT_EQ(Narrow(d.GetVariables().GetText()), "y=3");
  EXPECT_EQ(Narrow(d.GetText()), "0891");

  CallType type(CallTypeValue::International);
  EXPECT_EQ(Narrow(type.GetValueString()), "International");
  type.SetValueString(u"international");
  EXPECT_EQ(type.GetType(), CallTypeValue::NotSet);
}

TEST(TestLoggerTest, IndentsWithTabsAndAllowsNegativeLevels) {
  TestLogger trace;
  trace.Print(u"start %s %d", u"x", 1);
  trace.Indent();
  trace.AddLine(u"in");
  trace.SetIndent(0);
  // Unindent returns the new level, here one below the 0 just set. At -1 a line is written without
  // tabs, as at level 0.
  EXPECT_EQ(trace.Unindent(), -1);
  trace.AddLine(u"below");
  std::vector<std::string> lines;
  for (unsigned i = 0; i < trace.GetLines().GetCount(); ++i) lines.push_back(Narrow(trace.GetLines().GetAt(i)));
  EXPECT_EQ(lines, (std::vector<std::string>{"start x 1", "\tin", "below"}));
  // Clear resets the level as well as the lines, so a reused logger starts at the left edge again.
  trace.Clear();
  EXPECT_EQ(trace.GetIndent(), 0);
  EXPECT_EQ(trace.GetLines().GetCount(), 0u);
}

TEST(VersionInfoTest, MissingChildrenAreLoggedAndReset) {
  auto info = RefHolder<VersionInfo>::Adopt(new VersionInfo(u"VersionInformation"));
  info->SetVersion(u"2.1");
  info->SetModified(true);
  // "Yes" is not accepted as a flag text: the call returns false and the earlier true stays. The
  // explicit Vo::String keeps the literal from being converted to bool.
  EXPECT_FALSE(info->SetModified(Vo::String(u"Yes")));
  EXPECT_TRUE(info->IsModified());
  auto source = RefHolder<ConfigNode>::Adopt(new ConfigNode(
      u"VersionInformation", Vo::Config::ConfigValue(u""), Vo::Config::ConfigAttrib(u"VersionInformation")));
  LogCapture log;
  // The source has no children. Both values are therefore reset, from 2.1 to "unknown" and from
  // true to false, with one log line for each.
  info->Update(*source);
  EXPECT_EQ(Narrow(info->GetVersion()), "unknown");
  EXPECT_FALSE(info->IsModified());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"VersionInfo::Update: missing node 'Version'.",
                                                  "VersionInfo::Update: missing node 'Modified'."}));
  // The casts to the base class select its comparison, so the clone is compared as a plain
  // configuration object.
  auto copy = RefHolder<VersionInfo>::Adopt(info->Clone());
  EXPECT_TRUE(static_cast<const Vo::Config::ConfigObject&>(*copy) == static_cast<const Vo::Config::ConfigObject&>(*info));
}
