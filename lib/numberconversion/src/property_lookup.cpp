/*
 * Replaces references written as <NAME> in a text by values from a PropReferenceSet, and checks
 * patterns and format strings that contain such references. Replacing and checking both walk the
 * text with CutNext, one literal and one reference at a time. Each name to be replaced goes to
 * TranslateAliasToValue, which tries entries, location aliases, location paths and finally a list
 * of scopes, and stops at the first hit. With resolveAll false, values tied to a single conversion
 * are left out of the direct entry lookup and the scope search. One process-wide flag decides
 * whether paths into the corporate-network sites are followed.
 */
#include "numberconversion/property_lookup.h"

#include <atomic>
#include <boost/regex.hpp>

#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/location.h"
#include "numberconversion/prop_reference_set.h"
#include "regex_text.h"

namespace Vo::NumberConversion {

namespace {

// Atomic because it is shared by the whole process and can be switched while lookups read it.
// Until it is set, step 3 of TranslateAliasToValue ignores the corporate-network sites.
std::atomic<bool> g_corporateNetworkActive{false};

// In <re:NAME> the marker says that the value is itself pattern text and must not be quoted on
// insertion.
constexpr char16_t kPatternMarker[] = u"re:";

// One step of cutting a text: the literal before the first reference, the reference's NAME
// and the rest behind it; or, without a reference, the whole text as literal.
struct Cut {
  Vo::String literal;
  Vo::String name;
  Vo::String rest;
  bool hasReference = false;
};

// Cuts "0<A>1<B>" into literal "0", name "A" and rest "1<B>". The rest may still be malformed,
// which shows only at the next cut. A bracket without its partner, as in "a<b", makes the match
// fail, and then cut keeps its former contents.
bool CutNext(const Vo::String& text, Cut& cut) {
  static const boost::wregex cutter(L"([^<>]*?)<([^<>]*?)(>)(.*)|([^<>]*)");
  // Needs to be a named variable: the match results point into this string and are read further
  // down.
  std::wstring wide = ToRegexText(text);
  boost::wsmatch match;
  if (!boost::regex_match(wide, match, cutter)) return false;
  // Group 3, the closing bracket, takes part only in the first alternative and so tells a
  // reference from a plain literal, even when name and literal are empty.
  cut.hasReference = match[3].matched;
  if (cut.hasReference) {
    cut.literal = FromRegexText(match[1].str());
    cut.name = FromRegexText(match[2].str());
    cut.rest = FromRegexText(match[4].str());
  } else {
    cut.literal = FromRegexText(match[5].str());
    cut.name.Clear();
    cut.rest.Clear();
  }
  return true;
}

// The text reported is what was left at the failing cut, not the whole input.
[[noreturn]] void ThrowUncuttable(const Vo::String& rest) {
  GetLibraryLogger().DbgWrn("PropertyLookup::ReplaceVariablesByValue: Couldn't parse invalid format string: '%S'.",
                            rest.GetBuffer());
  throw InvalidExpressionException(Vo::String().Format(u"Couldn't parse invalid format string: '%s'.", rest.GetBuffer()));
}

// Drops the pattern marker; true when it was there.
bool TakePatternMarker(Vo::String& name) {
  Vo::String marker(kPatternMarker);
  if (name.Left(marker.GetLength()) != marker) return false;
  name = name.Mid(marker.GetLength());
  return true;
}

// The node at path[from..] below the property, or null.
const Property* FindChildPath(const Property& property, const Vo::StringList& path, unsigned from) {
  const Property* node = &property;
  for (unsigned i = from; i < path.GetCount(); ++i) {
    if (!node->HasChild(path.GetAt(i))) return nullptr;
    node = dynamic_cast<const Property*>(&node->GetChildObject(path.GetAt(i)));
    if (!node) return nullptr;
  }
  return node;
}

// The rest of a path behind a location scope word, resolved as an alias of the location or as
// a path into its variable set.
bool LocationPathValue(const Location& location, const Vo::StringList& path, bool resolveAll, Vo::String& value) {
  // For "Location.A.B" the alias "A.B" is tried first, then child "A" of the variable set and its
  // child "B". The path needs at least two elements; with one, the rest would be empty and name
  // the variable set itself.
  Vo::StringList rest;
  for (unsigned i = 1; i < path.GetCount(); ++i) rest.Add(path.GetAt(i));
  if (location.GetAliasValue(rest.Join(Vo::String(u".")), value, resolveAll)) return true;
  const Property* variable = FindChildPath(location.GetVarSet(), rest, 0);
  if (!variable) return false;
  value = variable->GetValueString();
  return true;
}

const Location* LocationEntry(const PropReferenceSet& refs, const Vo::String& entry) {
  // Tested first because GetProperty throws for an unknown entry, while here absence is a normal
  // case and gives null, as does an entry of another type.
  if (!refs.HasEntry(entry)) return nullptr;
  return dynamic_cast<const Location*>(&refs.GetProperty(entry));
}

}  // namespace

Vo::String InvalidExpressionException::GetTypeName() const { return Vo::String(u"InvalidExpressionException"); }

void SetCorporateNetworkLookupActive(bool active) { g_corporateNetworkActive = active; }
bool IsCorporateNetworkLookupActive() { return g_corporateNetworkActive; }

Vo::String QuoteForPattern(const Vo::String& text) {
  static const Vo::String special(u".[]{}()\\*+?^$|#-/ \t\r\n");
  std::u16string quoted;
  quoted.reserve(text.GetLength() * 2);
  for (char16_t c : text.Str()) {
    if (special.Find(Vo::String(std::u16string(1, c))) != Vo::String::npos) quoted.push_back(u'\\');
    quoted.push_back(c);
  }
  return Vo::String(std::move(quoted));
}

// Looks only for an opening bracket; true does not mean that the text can be cut.
bool PropertyLookup::HasVariables(const Vo::String& text) { return text.Find(Vo::String(u"<")) != Vo::String::npos; }

// Expects the first element of a path, so "Input" also covers "Input.X".
bool PropertyLookup::IsPerRequestEntry(const Vo::String& entry) {
  static const char16_t* const kEntries[] = {u"NumberInput",   u"NumberResult",       u"Result",
                                             u"Input",         u"CNOrgLocation",      u"CNDestLocation",
                                             u"CNConversion",  u"CNOrgToDestPrefix",  u"CNDestPublicID",
                                             u"PurposeOfNumber"};
  for (const char16_t* name : kEntries)
    if (entry == name) return true;
  return false;
}

// With A = "89", "0<A>" becomes "089". Inserted values are not cut again, so a reference inside a
// value stays as text. If one name cannot be resolved and throwIfMissing is false, the whole
// result is empty rather than partly filled.
Vo::String PropertyLookup::ReplaceVariablesByValue(const Vo::String& text, const PropReferenceSet& refs,
                                                   bool resolveAll, bool throwIfMissing, TestLogger* log,
                                                   Insert insert) {
  std::u16string result;
  result.reserve(255);
  Vo::String rest = text;
  Cut cut;
  while (!rest.IsEmpty()) {
    if (!CutNext(rest, cut)) ThrowUncuttable(rest);
    result += cut.literal.Str();
    if (!cut.hasReference) break;
    Vo::String name = cut.name;
    // The marker is removed for every kind of insertion, since the name could not be found with
    // it.
    bool asPatternText = TakePatternMarker(name);
    Vo::String value;
    if (!TranslateAliasToValue(name, value, refs, resolveAll, throwIfMissing, log)) {
      // The result is "", but a broken rest must still be reported, as for any other text.
      for (rest = cut.rest; !rest.IsEmpty(); rest = cut.rest) {
        if (!CutNext(rest, cut)) ThrowUncuttable(rest);
        if (!cut.hasReference) break;
      }
      return Vo::String();
    }
    // Quoting makes a value such as "+49" match literally instead of acting as a quantifier;
    // values marked with re: keep their pattern meaning.
    if (insert == Insert::AsPattern && !asPatternText) value = QuoteForPattern(value);
    result += value.Str();
    rest = cut.rest;
  }
  return Vo::String(std::move(result));
}

// Accepts the name with or without its angle brackets. True means found, even if the value is
// empty; on a miss the value is cleared and the result is false or an exception.
bool PropertyLookup::TranslateAliasToValue(const Vo::String& nameText, Vo::String& value, const PropReferenceSet& refs,
                                           bool resolveAll, bool throwIfMissing, TestLogger* log) {
  Vo::String name = nameText;
  name.Trim(Vo::String(u"<>"));
  Vo::StringList path(name, Vo::String(u"."));
  // Returns true in every case so that a hit can be traced and returned in one statement; log may
  // be null.
  auto traced = [&](const char16_t* scope) {
    if (log) log->Print(u"Variable resolve: <%s> -> <%s.%s>", name.GetBuffer(), scope, name.GetBuffer());
    return true;
  };
  // Guarantees a first element for the head taken below, for instance when the reference was "<>".
  if (path.IsEmpty()) path.Add(name);
  const Vo::String& head = path.GetAt(0);

  // 1. The whole path names an entry or a node below one. At load time nothing that belongs
  //    to a single conversion is taken: the instance is shared by later conversions.
  if ((resolveAll || !IsPerRequestEntry(head)) && refs.HasProperty(path)) {
    value = refs.GetProperty(path).GetValueString();
    return true;
  }
  // 2. An alias of the conversion's location.
  if (const Location* location = LocationEntry(refs, Vo::String(u"Location"))) {
    if (location->GetAliasValue(name, value, resolveAll)) {
      // An alias with an empty value still ends the search; it is only left out of the trace.
      if (!value.IsEmpty()) traced(u"Location");
      return true;
    }
  }
  // 3. Paths into the location, or into the corporate-network sites of this conversion.
  if (path.GetCount() >= 2) {
    if (head == u"Location") {
      if (const Location* location = LocationEntry(refs, head))
        if (LocationPathValue(*location, path, resolveAll, value)) return true;
    } else if ((head == u"CNOrgLocation" || head == u"CNDestLocation") && IsCorporateNetworkLookupActive() &&
               resolveAll) {
      if (const Location* site = LocationEntry(refs, head))
        if (LocationPathValue(*site, path, resolveAll, value)) return true;
    }
  }
  // 4. A single name is searched in the scopes from the conversion outwards.
  if (resolveAll && path.GetCount() == 1) {
    static const char16_t* const kScopes[][2] = {{u"Result", nullptr},        {u"Input", nullptr},
                                                 {u"ConnectPoint", nullptr},  {u"Client", nullptr},
                                                 {u"Location", u"VarSet"},    {u"Global", nullptr}};
    for (const auto& scope : kScopes) {
      Vo::StringList scoped;
      scoped.Add(Vo::String(scope[0]));
      if (scope[1]) scoped.Add(Vo::String(scope[1]));
      scoped.Add(name);
      if (!refs.HasProperty(scoped)) continue;
      value = refs.GetProperty(scoped).GetValueString();
      return traced(scope[0]);
    }
  }
  // A failed lookup must not leave an earlier or partial value with the caller.
  value.Clear();
  if (throwIfMissing) {
    GetLibraryLogger().DbgWrn("PropertyLookup::TranslateAliasToValue: missing property '%S'.", name.GetBuffer());
    throw MissingPropertyException(
        Vo::String().Format(u"Could not resolve value of variable '%s'.", name.GetBuffer()));
  }
  return false;
}

bool PropertyLookup::IsValidRegExpWithVariables(const Vo::String& text, bool throwOnError) {
  std::u16string sample;
  Vo::String rest = text;
  Cut cut;
  while (!rest.IsEmpty()) {
    // Angle brackets are read as references only, so a lookbehind such as "(?<=0)" already fails
    // at this cut.
    if (!CutNext(rest, cut)) {
      if (throwOnError) ThrowUncuttable(rest);
      return false;
    }
    sample += cut.literal.Str();
    if (!cut.hasReference) break;
    sample += u'0';
    rest = cut.rest;
  }
  Vo::String pattern(std::move(sample));
  try {
    CompilePattern(pattern);
  } catch (const boost::regex_error& e) {
    if (!throwOnError) return false;
    // The pattern shown contains the zeros in place of the references. The text from what() is
    // narrow, which is why it takes %S in this wide format.
    throw InvalidExpressionException(
        Vo::String().Format(u"Invalid regular expression '%s':\n%S", pattern.GetBuffer(), e.what()));
  }
  return true;
}

// Checks the bracket structure alone; names are not looked up and may even be empty. An empty text
// is invalid here, although ReplaceVariablesByValue accepts it and returns "".
bool PropertyLookup::IsValidFormatString(const Vo::String& text) {
  if (text.IsEmpty()) return false;
  Vo::String rest = text;
  Cut cut;
  while (!rest.IsEmpty()) {
    if (!CutNext(rest, cut)) return false;
    if (!cut.hasReference) break;
    rest = cut.rest;
  }
  return true;
}

}  // namespace Vo::NumberConversion
