/*
 * Parses a range definition such as "CountryCode=49:AreaCode=89:ExtensionCode=1000-1999;5" and
 * tests numbers against it. The text is cut at ":": the last piece holds the ranges, the pieces
 * before it the common codes, whose joined values are the head that stands before a range. A match
 * splits the number into that head and a tail, and can hand the named pieces to a reference set as
 * variables. The location class edits single codes or the ranges, and has to keep the text, the
 * parsed codes and the joined code in step.
 */
#include "numberconversion/number_range.h"

#include <algorithm>

#include "foundation/stringlist.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/prop_reference_set.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kCountryCode[] = u"CountryCode";
constexpr char16_t kAreaCode[] = u"AreaCode";
constexpr char16_t kSubscriberCode[] = u"SubscriberCode";
constexpr char16_t kExtensionAssign[] = u"ExtensionCode=";

bool StartsWith(const std::u16string& text, const std::u16string& head) {
  return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

bool EndsWith(const std::u16string& text, const std::u16string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// A text with "-" becomes an interval, any other text a literal code. For "0000-9999" the bounds
// are "0000" and "9999" and the length is 4. The bounds are trimmed, a literal code is not, and
// pieces after a second "-" are ignored.
NumberRange::Range::Range(const Vo::String& text) {
  Vo::StringList pieces(text, Vo::String(u"-"));
  if (pieces.GetCount() < 2) {
    m_code = text;
    m_length = static_cast<int>(text.GetLength());
    return;
  }
  m_isInterval = true;
  m_lower = pieces.GetAt(0);
  m_lower.Trim();
  m_upper = pieces.GetAt(1);
  m_upper.Trim();
  if (m_lower.GetLength() == m_upper.GetLength()) {
    m_length = static_cast<int>(m_lower.GetLength());
  } else {
    GetLibraryLogger().DbgWrn("NumberRange: ignoring invalid range '%S'", text.GetBuffer());
    // Bounds of unequal length, as in "10-200", have no common length. The -1 marks a range that
    // Match refuses before it looks at the number.
    m_length = -1;
  }
}

NumberRange::Range::~Range() = default;

Vo::String NumberRange::Range::GetTypeName() const { return Vo::String(u"Range"); }

// Compares character by character, not by value. A partial number is therefore judged by its place
// in that order: within 1000-1999, "15" lies in bounds, but "1" does not, because it sorts before
// "1000".
bool NumberRange::Range::InBounds(const std::u16string& text) const {
  return m_lower.Str() <= text && text <= m_upper.Str();
}

// Answers the configured length of the range, not the count of characters compared, or -1 for no
// match. For 1000-1999 the partial number "15" read from the left gives 4.
int NumberRange::Range::Match(const Vo::String& text, int mode, bool allowExcess) const {
  if (m_length < 0) return -1;
  const std::u16string& s = text.Str();
  std::size_t n = s.size(), length = static_cast<std::size_t>(m_length);
  bool matched = false;
  if (m_isInterval) {
    if (mode == LeftToRight) {
      // From the left, a number still being dialled may be shorter than the bounds; a longer one
      // is cut to their length, and only when excess is allowed.
      if (n <= length) matched = InBounds(s);
      else if (allowExcess) matched = InBounds(s.substr(0, length));
    } else {
      // From the right, the last characters decide and whatever precedes them is left for the
      // caller to check, so allowExcess plays no part here. A number shorter than the bounds does
      // not match.
      if (n > length) matched = InBounds(s.substr(n - length));
      else if (n == length) matched = InBounds(s);
    }
  } else {
    const std::u16string& code = m_code.Str();
    if (mode == LeftToRight) {
      // Unlike an interval, a literal code needs its full length. An empty code has length 0 and
      // so accepts any text once excess is allowed.
      if (n == length || (n > length && allowExcess)) matched = StartsWith(s, code);
    } else {
      if (n > length) matched = EndsWith(s, code);
      else if (n == length) matched = s == code;
    }
  }
  return matched ? m_length : -1;
}

NumberRange::NumberRange(const Vo::String& definition) { SetText(definition); }

// Copies just the text and parses it again, so that the copy has Range objects of its own.
NumberRange::NumberRange(const NumberRange& other) : Vo::Object(other) { SetText(other.m_definition); }

NumberRange& NumberRange::operator=(const NumberRange& other) {
  if (this != &other) SetText(other.m_definition);
  return *this;
}

NumberRange::~NumberRange() = default;

Vo::String NumberRange::GetTypeName() const { return Vo::String(u"NumberRange"); }

void NumberRange::SetText(const Vo::String& definition) {
  m_definition = definition;
  Parse();
}

// Rebuilds the codes, the ranges and the name from m_definition. An empty definition leaves no
// ranges, and without a range Match finds nothing.
void NumberRange::Parse() {
  m_commonCodes.clear();
  m_ranges.clear();
  m_name.Clear();
  m_commonCode.Clear();
  if (m_definition.IsEmpty()) return;
  Vo::StringList parts(m_definition, Vo::String(u":"));
  if (parts.IsEmpty()) return;
  for (unsigned i = 0; i + 1 < parts.GetCount(); ++i) {
    Vo::StringList pieces(parts.GetAt(i), Vo::String(u"="));
    if (pieces.GetCount() == 2) {
      m_commonCodes.push_back({pieces.GetAt(0), pieces.GetAt(1)});
    } else if (pieces.GetCount() == 1) {
      // A code without a name still counts for the head of the number.
      m_commonCodes.push_back({Vo::String(), pieces.GetAt(0)});
    } else {
      GetLibraryLogger().DbgWrn("NumberRange: ignoring invalid common code '%S'", parts.GetAt(i).GetBuffer());
      // Skips the line after the branches too, which would otherwise add the value of the code
      // before this one a second time, or read from an empty list.
      continue;
    }
    m_commonCode += m_commonCodes.back().value;
  }
  const Vo::String& last = parts.GetAt(parts.GetCount() - 1);
  Vo::StringList pieces(last, Vo::String(u"="));
  // Without exactly one "=", the whole last piece is read as ranges and m_name stays empty, so
  // Match hands on no tail.
  Vo::String ranges = last;
  if (pieces.GetCount() == 2) {
    m_name = pieces.GetAt(0);
    ranges = pieces.GetAt(1);
  }
  Vo::StringList rangeTexts(ranges, Vo::String(u";"));
  for (unsigned i = 0; i < rangeTexts.GetCount(); ++i)
    m_ranges.push_back(Vo::RefHolder<Range>::Adopt(new Range(rangeTexts.GetAt(i))));
}

// From the left, the joined codes must start the text. From the right, the codes are compared
// backwards from the end, and the text may begin at any border between them: with the codes 49 and
// 89, "89" and "4989" match, but "989" does not, since the 9 left over is shorter than 49.
bool NumberRange::MatchCommonCode(const std::u16string& text, int mode, bool allowExcess) const {
  if (mode == LeftToRight) return StartsWith(text, m_commonCode.Str());
  if (text.empty()) return true;
  std::int64_t a = static_cast<std::int64_t>(text.size());
  for (auto it = m_commonCodes.rbegin(); it != m_commonCodes.rend(); ++it) {
    const std::u16string& value = it->value.Str();
    if (value.empty()) continue;
    a -= static_cast<std::int64_t>(value.size());
    if (a < 0 || text.compare(static_cast<std::size_t>(a), value.size(), value) != 0) return false;
    if (a == 0) break;
  }
  // Characters before the first code, such as the "00" of "004989", pass only as excess.
  return a <= 0 || allowExcess;
}

bool NumberRange::Match(const Vo::String& number, int mode, bool allowExcess,
                        PropReferenceSet* references, TestLogger* trace) const {
  const std::u16string& text = number.Str();
  Vo::String tail;
  bool found = false;
  if (mode == LeftToRight) {
    if (!MatchCommonCode(text, mode, allowExcess)) return false;
    Vo::String rest = number.Mid(m_commonCode.GetLength());
    for (const auto& range : m_ranges) {
      int d = range->Match(rest, LeftToRight, allowExcess);
      if (d >= 0) {
        tail = rest.Left(static_cast<std::size_t>(d));
        found = true;
        break;
      }
    }
  } else {
    // From the right, the length of the head is known only once a range has matched, so the ranges
    // come first. The subtraction below cannot go under zero, because in this direction a range
    // matches only a number at least as long as itself. If the head fails, the next range is
    // tried.
    for (const auto& range : m_ranges) {
      int m = range->Match(number, mode, allowExcess);
      if (m < 0) continue;
      std::size_t head = text.size() - static_cast<std::size_t>(m);
      if (MatchCommonCode(text.substr(0, head), mode, allowExcess)) {
        tail = number.Right(static_cast<std::size_t>(m));
        found = true;
        break;
      }
    }
  }
  if (!found) return false;

  auto hand = [&](const Vo::String& name, const Vo::String& value) {
    // An entry that is already in the set keeps its value, so of two codes with the same name the
    // first one counts.
    if (!references->HasEntry(name)) {
      auto variable = Vo::RefHolder<Variable>::Adopt(new Variable(name, value));
      references->AddProperty(*variable);
    }
    if (trace) trace->Print(u"added variable <%s> with value '%s'.", name.GetBuffer(), value.GetBuffer());
  };
  if (references) {
    // A code without a name could not be referred to; only named ones are handed on.
    for (const CommonCode& code : m_commonCodes)
      if (!code.name.IsEmpty()) hand(code.name, code.value);
    if (!m_name.IsEmpty()) hand(m_name, tail);
  }
  return true;
}

NumberRangeLocation::NumberRangeLocation() : NumberRange(Vo::String(u"ExtensionCode=0000-9999")) {}

NumberRangeLocation::NumberRangeLocation(const Vo::String& definition) : NumberRange(definition) {}

Vo::String NumberRangeLocation::GetTypeName() const { return Vo::String(u"NumberRangeLocation"); }

// Searches the text, not the parsed codes: the name counts even where no value follows it.
bool NumberRangeLocation::DefinesCountryCode() const {
  return m_definition.Find(Vo::String(kCountryCode)) != Vo::String::npos;
}
bool NumberRangeLocation::DefinesAreaCode() const {
  return m_definition.Find(Vo::String(kAreaCode)) != Vo::String::npos;
}
bool NumberRangeLocation::DefinesSubscriberCode() const {
  return m_definition.Find(Vo::String(kSubscriberCode)) != Vo::String::npos;
}

// An absent code and a code with an empty value both give an empty string.
Vo::String NumberRangeLocation::CodeNamed(const char16_t* name) const {
  for (const CommonCode& code : m_commonCodes)
    if (code.name == name) return code.value;
  return Vo::String();
}

Vo::String NumberRangeLocation::GetCountryCode() const { return CodeNamed(kCountryCode); }
Vo::String NumberRangeLocation::GetAreaCode() const { return CodeNamed(kAreaCode); }
Vo::String NumberRangeLocation::GetSubscriberCode() const { return CodeNamed(kSubscriberCode); }

// Takes everything after "ExtensionCode=" to the end of the text, which relies on the ranges being
// the last piece.
Vo::String NumberRangeLocation::GetExtensionRange() const {
  Vo::String head(kExtensionAssign);
  Vo::String::size_type pos = m_definition.Find(head);
  return pos == Vo::String::npos ? Vo::String() : m_definition.Mid(pos + head.GetLength());
}

void NumberRangeLocation::SetExtensionRange(const Vo::String& ranges) {
  Vo::String head(kExtensionAssign);
  Vo::String part = head + ranges;
  Vo::String definition = m_definition;
  Vo::String::size_type pos = definition.Find(head);
  if (definition.IsEmpty()) {
    definition = part;
  } else if (pos != Vo::String::npos && pos + head.GetLength() < definition.GetLength()) {
    // Cuts the old ranges off from their name on: "CountryCode=49:ExtensionCode=1-5" set to
    // "20-29" becomes "CountryCode=49:ExtensionCode=20-29".
    definition = definition.Left(pos) + part;
  } else {
    definition += Vo::String(u":") + part;
  }
  SetText(definition);
}

void NumberRangeLocation::SetCountryCode(const Vo::String& code) { SetNamedCode(kCountryCode, code, true); }
void NumberRangeLocation::SetAreaCode(const Vo::String& code) { SetNamedCode(kAreaCode, code, false); }
void NumberRangeLocation::SetSubscriberCode(const Vo::String& code) {
  SetNamedCode(kSubscriberCode, code, false);
}

// Changes the parsed list first and then writes the text anew from it, without a call of Parse.
// That is enough because the range part is carried over as it stands, so m_ranges and m_name stay
// valid. An empty code removes the entry.
void NumberRangeLocation::SetNamedCode(const char16_t* name, const Vo::String& code, bool atFront) {
  auto it = std::find_if(m_commonCodes.begin(), m_commonCodes.end(),
                         [name](const CommonCode& c) { return c.name == name; });
  if (it != m_commonCodes.end()) {
    if (code.IsEmpty()) m_commonCodes.erase(it);
    else it->value = code;
  } else if (!code.IsEmpty()) {
    CommonCode added{Vo::String(name), code};
    if (atFront) m_commonCodes.insert(m_commonCodes.begin(), added);
    else m_commonCodes.push_back(added);
    // Only the three named codes move, into the order CountryCode, AreaCode, SubscriberCode.
    auto outOfOrder = [](const CommonCode& front, const CommonCode& back) {
      return (front.name == kSubscriberCode && (back.name == kAreaCode || back.name == kCountryCode)) ||
             (front.name == kAreaCode && back.name == kCountryCode);
    };
    // Swaps neighbours until a pass changes nothing. With CountryCode and SubscriberCode present,
    // an AreaCode added at the back moves between them with one swap.
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (std::size_t i = 0; i + 1 < m_commonCodes.size(); ++i) {
        if (outOfOrder(m_commonCodes[i], m_commonCodes[i + 1])) {
          std::swap(m_commonCodes[i], m_commonCodes[i + 1]);
          swapped = true;
        }
      }
    }
  }
  // The range part has to be taken out before the text is cleared below.
  Vo::String::size_type colon = m_definition.ReverseFind(Vo::String(u":"));
  Vo::String rangePart = colon == Vo::String::npos ? m_definition : m_definition.Mid(colon + 1);
  m_definition.Clear();
  m_commonCode.Clear();
  for (const CommonCode& c : m_commonCodes) {
    if (!c.name.IsEmpty()) m_definition += c.name + Vo::String(u"=");
    m_definition += c.value + Vo::String(u":");
    // Joined in the same order as the text, as Parse would do it; otherwise Match would compare
    // against the old head.
    m_commonCode += c.value;
  }
  if (!rangePart.IsEmpty()) m_definition += rangePart;
}

}  // namespace Vo::NumberConversion
