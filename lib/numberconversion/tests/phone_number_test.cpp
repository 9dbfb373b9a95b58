/*
 * Checks that phone numbers and conversion requests survive parsing, printing, copying and
 * reassignment. A phone number is a form, the digits and optional variables; its text is a prefix
 * chosen by the form, the digits, then the variables after semicolons. Requests keep their
 * well-known settings in such a variable set, so most checks set a value and read the set back as
 * text. The last test hands the printed international numbers to a Python library and expects it
 * to format them identically.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "numberconversion/phone_number.h"
#include "log_capture.h"
#include "testing/python_tool.h"

using namespace Vo::NumberConversion;
using nc_test::Narrow;

TEST(PhoneNumberTest, TextsParseAndPrintBack) {
  // A leading "+" gives form 0, a leading "p" form 1, and any other nonempty text form 2. Only the
  // first character counts as a prefix, so "+p1" is form 0 with the number "p1". An entry without
  // "=", such as "bad", is dropped, and variables print in name order whatever order they came in.
  const struct {
    const char16_t* text;
    int form;
    const char* number;
    const char* variables;
    const char* printed;
  } cases[] = {
      {u"+49;", 0, "49", "", "+49"},
      {u"p", 1, "", "", ""},
      {u";a=1", 2, "", "a=1", ";a=1"},
      {u"+4989123;Location=Munich", 0, "4989123", "Location=Munich", "+4989123;Location=Munich"},
      {u"p123;b=2;a=1", 1, "123", "a=1;b=2", "p123;a=1;b=2"},
      {u"0891234", 2, "0891234", "", "0891234"},
      {u"+", 0, "", "", "+"},
      {u"", 1, "", "", ""},
      {u"p12;bad", 1, "12", "", "p12"},
      {u"12;a=x;y", 2, "12", "a=x", "12;a=x"},
      {u"+p1", 0, "p1", "", "+p1"},
  };
  for (const auto& c : cases) {
    PhoneNumber number(Vo::String(c.text));
    EXPECT_EQ(number.GetForm(), c.form) << Narrow(c.text);
    EXPECT_EQ(Narrow(number.GetNumber()), c.number) << Narrow(c.text);
    // Constness selects read access to the variables, so looking at them cannot alter the number
    // before it is printed.
    EXPECT_EQ(Narrow(std::as_const(number).GetVariables().GetText()), c.variables) << Narrow(c.text);
    EXPECT_EQ(Narrow(number.GetText()), c.printed) << Narrow(c.text);
    PhoneNumber again(number.GetText());
    EXPECT_EQ(Narrow(again.GetText()), c.printed) << Narrow(c.text);
    // An empty printed text carries no prefix, and empty text parses as form 1. The row "p" prints
    // as nothing and still comes back as form 1.
    EXPECT_EQ(again.GetForm(), c.printed[0] ? c.form : 1) << Narrow(c.text);
  }
  // The two-argument constructor does not look for a prefix: the "+" stays part of the number, and
  // form 2 puts nothing in front of it.
  PhoneNumber raw(Vo::String(u"+49"), 2);
  EXPECT_EQ(Narrow(raw.GetNumber()), "+49");
  EXPECT_EQ(Narrow(raw.GetPrefixedNumber()), "+49");
  PhoneNumber fromAnsi("p77;x=1");
  EXPECT_EQ(Narrow(fromAnsi.GetText()), "p77;x=1");
}

TEST(PhoneNumberTest, CopiesOwnTheirVariables) {
  PhoneNumber a(u"+1;x=1");
  PhoneNumber b(a);
  // Writing through the copy must not reach the original, so the two may not share one variable
  // set.
  b.GetVariables().SetVariable(u"x", u"2");
  EXPECT_EQ(Narrow(a.GetText()), "+1;x=1");
  EXPECT_EQ(Narrow(b.GetText()), "+1;x=2");
  // Assigning a number without variables must also remove the x=2 that b held.
  b = PhoneNumber(u"p5");
  EXPECT_FALSE(b.HasVariables());
  EXPECT_EQ(Narrow(b.GetText()), "p5");
  a.Clear();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_TRUE(PhoneNumber::Empty().IsEmpty());
}

// A number set from its prefixed text, in characters or in Latin-1 bytes, becomes what the
// (number, form) constructor makes, the variables it had gone; a text without the form's prefix
// is the number itself.
TEST(PhoneNumberTest, AssignPrefixedNumberMakesWhatTheConstructorMakes) {
  // The table rows keep pointers into this string, so it has to outlive them. Its 70 characters
  // exceed the 30 digits of the number being overwritten.
  const std::u16string longNumber(70, u'7');
  // The prefix is removed only when it belongs to the given form: "p200" becomes "200" as Private,
  // while "+1" stays whole as External. Form 7 has no prefix, so "p1" is kept as it is.
  const struct {
    int form;
    const char16_t* text;
    const char16_t* number;
  } cases[] = {
      {PhoneNumber::International, u"+49891234", u"49891234"}, {PhoneNumber::International, u"+", u""},
      {PhoneNumber::International, u"", u""},                  {PhoneNumber::International, u"4989", u"4989"},
      {PhoneNumber::Private, u"p200", u"200"},                 {PhoneNumber::Private, u"p", u""},
      {PhoneNumber::Private, u"", u""},                        {PhoneNumber::Private, u"200", u"200"},
      {PhoneNumber::External, u"0891234", u"0891234"},         {PhoneNumber::External, u"", u""},
      {PhoneNumber::External, u"+1", u"+1"},                   {7, u"p1", u"p1"},
      {PhoneNumber::International, u"+49\u00e989", u"49\u00e989"},
      {PhoneNumber::External, longNumber.c_str(), longNumber.c_str()},
  };
  for (const bool bytes : {false, true})
    for (const auto& c : cases) {
      // Starting from a long number with a variable makes leftovers visible: neither old digits
      // nor Old=1 may survive the assignment.
      PhoneNumber number(u"+123456789012345678901234567890;Old=1");
      const std::u16string_view text(c.text);
      if (bytes) {
        // Each character narrows to one byte, so U+00E9 becomes the single byte E9, not a two-byte
        // UTF-8 sequence.
        const std::string latin1(text.begin(), text.end());  // every character is below 256
        number.AssignPrefixedLatin1(c.form, latin1.data(), latin1.size());
      } else {
        number.AssignPrefixedNumber(c.form, text);
      }
      // The reference object gets the number already stripped, so both assignment paths are
      // measured against the same constructor.
      const PhoneNumber expected(Vo::String(c.number), c.form);
      EXPECT_EQ(number.GetForm(), c.form) << Narrow(c.text) << " " << bytes;
      EXPECT_EQ(number.GetNumber(), expected.GetNumber()) << Narrow(c.text) << " " << bytes;
      EXPECT_EQ(number.GetPrefixedNumber(), expected.GetPrefixedNumber()) << Narrow(c.text) << " " << bytes;
      EXPECT_FALSE(number.HasVariables());
      EXPECT_EQ(number.IsEmpty(), expected.IsEmpty()) << Narrow(c.text) << " " << bytes;
    }
}

TEST(ConvertParamTest, WellKnownVariables) {
  ConvertParam request;
  EXPECT_EQ(Narrow(request.GetConnectPoint()), "DefaultConnectPoint");
  EXPECT_EQ(request.GetPurposeOfNumber(), PurposeValue::NotSet);
  // Setting NotSet stores no variable, and the default connect point read above is not stored in
  // the set either.
  request.SetPurposeOfNumber(PurposeValue::NotSet);
  EXPECT_EQ(request.GetVariables().GetChildCount(), 0u);
  request.SetPurposeOfNumber(PurposeValue::CallingExtension);
  request.SetLocation(u"Munich");
  request.SetAddExternalPrefix(false);
  // With false as second argument the ID is left out of the variables, as the next text shows; the
  // later call with true stores it.
  request.SetCNOrgLocationID(u"7", false);
  EXPECT_EQ(Narrow(request.GetVariables().GetText()),
            "AddExternalPrefix=false;Location=Munich;PurposeOfNumber=Calling.Extension");
  request.SetCNOrgLocationID(u"7", true);
  // An empty location removes the variable instead of storing an empty value.
  request.SetLocation(u"");
  request.SetAddExternalPrefix(true);
  EXPECT_EQ(request.GetPurposeOfNumber(), PurposeValue::CallingExtension);
  EXPECT_TRUE(request.GetAddExternalPrefix());
  EXPECT_EQ(Narrow(request.GetVariables().GetText()),
            "AddExternalPrefix=true;CNOrgLocationID=7;PurposeOfNumber=Calling.Extension");
  request.SetCNOrgLocationID(u"", true);
  EXPECT_EQ(Narrow(request.GetCNOrgLocationID()), "");

  NormalizeParam normalize(u"089 123", u"Client", u"Office", request.GetVariables());
  // The normalize request took its own copy of the variables when Location was already gone, so
  // this later change must not show in it.
  request.SetLocation(u"Berlin");
  EXPECT_EQ(Narrow(normalize.GetLocation()), "");
  LocalizeParam localize(PhoneNumber(u"+4930;a=1"));
  EXPECT_EQ(Narrow(localize.GetPhoneNumber().GetText()), "+4930;a=1");
}

// A request made without variables reads as having none, through const access and copies,
// and takes variables later; copies of a request with variables own theirs.
TEST(ConvertParamTest, RequestsWithoutVariables) {
  const NormalizeParam bare(u"0891", u"Fax", u"Office", VariableSet());
  EXPECT_EQ(bare.GetVariables().GetChildCount(), 0u);
  EXPECT_EQ(Narrow(bare.GetLocation()), "");
  EXPECT_EQ(bare.GetPurposeOfNumber(), PurposeValue::NotSet);
  NormalizeParam copy(bare);
  EXPECT_EQ(copy.GetVariables().GetChildCount(), 0u);
  // The first write gives the copy a set of its own; bare must still read as empty afterwards.
  copy.SetLocation(u"Munich");
  EXPECT_EQ(Narrow(copy.GetVariables().GetText()), "Location=Munich");
  EXPECT_EQ(bare.GetVariables().GetChildCount(), 0u);  // the shared empty set stays empty

  NormalizeParam assigned;
  assigned = copy;
  // Changing the source after the assignment shows that assigned holds its own variables and keeps
  // Munich.
  copy.SetLocation(u"Berlin");
  EXPECT_EQ(Narrow(assigned.GetLocation()), "Munich");
  VariableSet given;
  given.SetFromText(u"A=1");
  NormalizeParam set;
  set.SetVariables(given);
  EXPECT_EQ(Narrow(set.GetVariables().GetText()), "A=1");
  // Assigning a request without variables must clear the A=1 held before.
  set = bare;
  EXPECT_EQ(set.GetVariables().GetChildCount(), 0u);
}

// An independent parser agrees that the international form is "+" and the very digits.
TEST(PhoneNumberTest, InternationalFormAgreesWithPhonenumbers) {
  const char16_t* texts[] = {u"+498912345678", u"+4930123456;Location=Berlin", u"+14155552671",
                             u"+442079460958", u"+33142685300", u"+81312345678;a=1;b=2",
                             u"+61293744000", u"+390612345678"};
  std::ostringstream input;
  for (const char16_t* text : texts) {
    PhoneNumber number{Vo::String(text)};
    ASSERT_TRUE(number.IsInternational()) << Narrow(text);
    // The prefixed number leaves out the variables: "+4930123456;Location=Berlin" is sent as
    // "+4930123456".
    input << Narrow(number.GetPrefixedNumber()) << "\n";
  }
  // With None as region the parser accepts only numbers that carry their own country code after
  // "+". On a mismatch the script prints both forms, so the failed comparison shows which number
  // differs.
  std::string out = testing_support::RunPython(
      "import sys\n"
      "try:\n"
      "    import phonenumbers\n"
      "except ImportError:\n"
      "    print('install the Debian package python3-phonenumbers'); sys.exit(1)\n"
      "for line in sys.stdin.read().split():\n"
      "    n = phonenumbers.parse(line, None)\n"
      "    e164 = phonenumbers.format_number(n, phonenumbers.PhoneNumberFormat.E164)\n"
      "    print('same' if e164 == line else 'differs ' + line + ' ' + e164)\n",
      input.str());
  std::string expected;
  for (std::size_t i = 0; i < std::size(texts); ++i) expected += "same\n";
  EXPECT_EQ(out, expected);
}
