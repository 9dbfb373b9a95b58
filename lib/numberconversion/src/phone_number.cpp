/*
 * Keeps a phone number as form, number and optional variables, along with a ready text that starts
 * with the form's prefix, and builds the conversion requests that carry such numbers. The ordinary
 * setters end in Refresh, which derives the prefixed text; the Assign methods write the same text
 * directly to save work. Requests hold a client, a connect point and variables, and prepare a
 * cache key in bytes: the base class writes the prefix, and a derived request can put its number
 * behind it as the tail.
 */
#include "numberconversion/phone_number.h"

#include <cstring>
#include <iterator>

#include "numberconversion/number_cache.h"
#include <string_view>

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kPurposeOfNumber[] = u"PurposeOfNumber";
constexpr char16_t kCNOrgLocationID[] = u"CNOrgLocationID";
constexpr char16_t kLocation[] = u"Location";
constexpr char16_t kAddExternalPrefix[] = u"AddExternalPrefix";

// "+", "p" or "" for forms 0, 1 and anything else.
std::u16string_view PrefixText(int form) {
  if (form == PhoneNumber::International) return u"+";
  return form == PhoneNumber::Private ? u"p" : u"";
}

}  // namespace

PhoneNumber::PhoneNumber() = default;
PhoneNumber::PhoneNumber(const Vo::String& text) { SetText(text); }
PhoneNumber::PhoneNumber(const char16_t* text) { SetText(Vo::String(text)); }
PhoneNumber::PhoneNumber(const char* ansiText) { SetText(Vo::String(ansiText)); }
PhoneNumber::PhoneNumber(const Vo::ANSIString& text) { SetText(Vo::String(text)); }

// Takes the number as it stands: no prefix is stripped and no variables are looked for, unlike in
// SetText.
PhoneNumber::PhoneNumber(const Vo::String& number, int form) : m_form(form), m_number(number) {
  Refresh();
}

PhoneNumber::PhoneNumber(const PhoneNumber& other)
    : Vo::Object(other), m_form(other.m_form), m_number(other.m_number),
      m_prefixedNumber(other.m_prefixedNumber) {
  // The copy gets a set of its own, so later changes to one number's variables do not show in the
  // other.
  if (other.m_variables) m_variables = CopyVariableSet(*other.m_variables);
}

PhoneNumber& PhoneNumber::operator=(const PhoneNumber& other) {
  if (this == &other) return *this;
  m_form = other.m_form;
  m_number = other.m_number;
  m_prefixedNumber = other.m_prefixedNumber;
  // A set without entries counts as none. Otherwise a set that is already there is reused, which
  // saves making a new one.
  if (!other.HasVariables()) {
    m_variables.Reset();
  } else if (m_variables) {
    *m_variables = *other.m_variables;
  } else {
    m_variables = CopyVariableSet(*other.m_variables);
  }
  return *this;
}

PhoneNumber::~PhoneNumber() = default;

const PhoneNumber& PhoneNumber::Empty() {
  static const PhoneNumber empty;
  return empty;
}

Vo::String PhoneNumber::GetTypeName() const { return Vo::String(u"PhoneNumber"); }

// Splits prefix, number and variables: "+4989;A=1" becomes International, "4989" and the variables
// "A=1".
void PhoneNumber::SetText(const Vo::String& text) {
  m_number.Clear();
  if (text.IsEmpty()) {
    m_form = Private;
    m_variables.Reset();
    Refresh();
    return;
  }
  m_form = GetFormOfText(text);
  // The other two forms have one prefix character to skip; an external number has none.
  Vo::String::size_type start = m_form == External ? 0 : 1;
  Vo::String::size_type separator = text.Find(Vo::String(u";"), start);
  // A ";" at the very end brings no variables: "+49;" gives the number "49".
  if (separator == Vo::String::npos || separator + 1 == text.GetLength()) {
    m_variables.Reset();
  } else {
    GetVariables().SetFromText(text.Mid(separator + 1));
  }
  m_number = separator == Vo::String::npos ? text.Mid(start) : text.Mid(start, separator - start);
  // Comes last, because the prefixed text depends on the form, the number and the variables.
  Refresh();
}

Vo::String PhoneNumber::GetText() const {
  if (IsEmpty()) return Vo::String();
  Vo::String text = PrefixOfForm(m_form) + m_number;
  if (HasVariables()) text += Vo::String(u";") + m_variables->GetText();
  return text;
}

void PhoneNumber::SetNumber(const Vo::String& number) {
  m_number = number;
  Refresh();
}

// Drops the variables, which SetNumber keeps. The view must not point into this object's own
// texts, since m_number is overwritten before the view is read again for the prefixed text.
void PhoneNumber::AssignNumber(int form, std::u16string_view number) {
  m_form = form;
  m_number.Assign(number);
  m_variables.Reset();
  // What Refresh makes of a number without variables, the prefixed text written at once.
  const std::u16string_view prefix = PrefixText(form);
  // An empty private or external number has no prefixed text, not even the "p", while an empty
  // international one gives "+".
  if (number.empty() && (form == Private || form == External)) {
    // Prefix and number of up to 64 characters together are joined on the stack and assigned in
    // one go; longer ones are appended in two steps.
    m_prefixedNumber.Clear();
  } else if (char16_t text[64]; prefix.size() + number.size() <= std::size(text)) {
    prefix.copy(text, prefix.size());
    number.copy(text + prefix.size(), number.size());
    m_prefixedNumber.Assign(std::u16string_view(text, prefix.size() + number.size()));
  } else {
    m_prefixedNumber.Assign(prefix).Append(number);
  }
}

// Flattened: the texts' assignments are written in place here, without calls.
[[gnu::flatten]] void PhoneNumber::AssignPrefixedNumber(int form, std::u16string_view prefixedNumber) {
  // The usual number, an international one: "+" and the number.
  if (form == International && !prefixedNumber.empty() && prefixedNumber[0] == u'+') {
    m_form = form;
    if (m_variables) m_variables.Reset();
    m_number.Assign(prefixedNumber.substr(1));
    m_prefixedNumber.Assign(prefixedNumber);
    return;
  }
  AssignAnyPrefixedNumber(form, prefixedNumber);
}

// Flattened like AssignPrefixedNumber: the bytes are widened straight into the texts' storage.
[[gnu::flatten]] void PhoneNumber::AssignPrefixedLatin1(int form, const char* prefixedNumber, std::size_t size) {
  // Latin-1 bytes have the same values as their characters, so the prefix can be tested before
  // anything is widened.
  if (form == International && size > 0 && prefixedNumber[0] == '+') {
    m_form = form;
    if (m_variables) m_variables.Reset();
    m_number.AssignLatin1(prefixedNumber + 1, size - 1);
    m_prefixedNumber.AssignLatin1(prefixedNumber, size);
    return;
  }
  AssignAnyPrefixedLatin1(form, prefixedNumber, size);
}

// Out of line, so that the usual case above needs no stack of its own.
[[gnu::noinline]] void PhoneNumber::AssignAnyPrefixedLatin1(int form, const char* prefixedNumber, std::size_t size) {
  // Up to 64 characters are widened on the stack; a longer text goes through a string.
  if (char16_t few[64]; size <= std::size(few)) {
    Vo::String::WidenLatin1(few, prefixedNumber, size);
    AssignAnyPrefixedNumber(form, std::u16string_view(few, size));
    return;
  }
  Vo::String text;
  text.AssignLatin1(prefixedNumber, size);
  AssignAnyPrefixedNumber(form, text.Str());
}

[[gnu::noinline]] void PhoneNumber::AssignAnyPrefixedNumber(int form, std::u16string_view prefixedNumber) {
  const bool prefixed = form == International || form == Private;
  // A text that lacks its form's prefix is taken as the bare number: for Private, "123" gives the
  // number "123" and the text "p123". An empty international text goes the same way, because its
  // prefixed text has to become "+".
  if (prefixedNumber.empty() ? form == International
                             : prefixed && prefixedNumber[0] != (form == International ? u'+' : u'p')) {
    AssignNumber(form, prefixedNumber);
    return;
  }
  const std::size_t at = prefixedNumber.empty() || !prefixed ? 0 : 1;
  m_form = form;
  m_variables.Reset();
  m_number.Assign(prefixedNumber.substr(at));
  // A lone "p" leaves an empty private number, whose prefixed text is empty, as Refresh would make
  // it.
  if (at == prefixedNumber.size() && form != International)
    m_prefixedNumber.Clear();
  else
    m_prefixedNumber.Assign(prefixedNumber);
}

void PhoneNumber::SetForm(int form) {
  m_form = form;
  Refresh();
}

// Makes the set on first use. Calling this does not by itself give the number variables, because
// HasVariables counts the entries.
VariableSet& PhoneNumber::GetVariables() {
  if (!m_variables) m_variables = NewVariableSet();
  return *m_variables;
}

// Numbers without a set share one empty set, so reading allocates nothing for each number.
const VariableSet& PhoneNumber::GetVariables() const {
  static const Vo::RefHolder<VariableSet> empty = NewVariableSet();
  return m_variables ? *m_variables : *empty;
}

bool PhoneNumber::HasVariables() const { return m_variables && m_variables->GetChildCount() > 0; }

// An international number without digits is not empty: its form alone still gives the text "+".
bool PhoneNumber::IsEmpty() const {
  return m_number.IsEmpty() && !HasVariables() && (m_form == Private || m_form == External);
}

void PhoneNumber::Clear() {
  m_form = Private;
  m_number.Clear();
  m_variables.Reset();
  Refresh();
}

bool PhoneNumber::IsInternationalText(const Vo::String& text) {
  return !text.IsEmpty() && text.GetAt(0) == u'+';
}

// An empty text counts as private, which agrees with the form that SetText and Clear give an empty
// number.
bool PhoneNumber::IsPrivateText(const Vo::String& text) {
  return text.IsEmpty() || text.GetAt(0) == u'p';
}

bool PhoneNumber::IsExternalText(const Vo::String& text) {
  return !IsInternationalText(text) && !IsPrivateText(text);
}

int PhoneNumber::GetFormOfText(const Vo::String& text) {
  if (IsInternationalText(text)) return International;
  return IsPrivateText(text) ? Private : External;
}

Vo::String PhoneNumber::PrefixOfForm(int form) {
  const std::u16string_view prefix = PrefixText(form);
  return Vo::String(prefix.data(), prefix.size());
}

void PhoneNumber::Refresh() {
  if (IsEmpty())
    m_prefixedNumber.Clear();
  else
    m_prefixedNumber.Assign(PrefixText(m_form)).Append(m_number.Str());
}

namespace {

// A copy of a set that holds variables, else none.
Vo::RefHolder<VariableSet> CopyRequestVariables(const VariableSet* variables) {
  return variables && variables->GetChildCount() > 0 ? CopyVariableSet(*variables) : Vo::RefHolder<VariableSet>();
}

}  // namespace

ConvertParam::ConvertParam() : m_connectPoint(u"DefaultConnectPoint") { MakeKeyPrefix(); }

ConvertParam::ConvertParam(const Vo::String& client, const Vo::String& connectPoint,
                           const VariableSet& variables)
    : m_client(client), m_connectPoint(connectPoint), m_variables(CopyRequestVariables(&variables)) {
  MakeKeyPrefix();
}

// A copy keeps no tail: what follows the prefix is the derived request's, which sets it again.
ConvertParam::ConvertParam(const ConvertParam& other)
    : Vo::Object(other), m_client(other.m_client), m_connectPoint(other.m_connectPoint),
      m_variables(CopyRequestVariables(other.m_variables.Get())), m_keyPrefixLength(other.m_keyPrefixLength) {
  std::memcpy(m_key, other.m_key, m_keyPrefixLength);
}

// Keeps the request's own tail after the new prefix.
ConvertParam& ConvertParam::operator=(const ConvertParam& other) {
  if (this == &other) return *this;
  m_client = other.m_client;
  m_connectPoint = other.m_connectPoint;
  m_variables = CopyRequestVariables(other.m_variables.Get());
  MakeKeyPrefix();
  return *this;
}

// Writes client and connect point, each followed by ":", with "\" and ":" inside them quoted:
// "a:b" and "c" give "a\:b:c:". The quoting keeps different pairs from giving the same prefix.
void ConvertParam::MakeKeyPrefix() {
  // Built aside, because the tail still lies behind the old prefix in m_key.
  unsigned char prefix[kKeyPrefixRoom];
  std::size_t at = 0;
  for (const Vo::String* part : {&m_client, &m_connectPoint}) {
    // Room for the part and the ":" after it.
    const std::size_t put = NumberCacheBytes::PutQuoted(prefix + at, sizeof prefix - at, part->Str());
    // If a part has a character above 255, or there is no room for it and its ":", the prefix is
    // left empty instead of being cut short.
    if (put == std::u16string_view::npos || at + put >= sizeof prefix) {
      at = 0;
      break;
    }
    at += put;
    prefix[at++] = ':';
  }
  // The tail moves before the new prefix is copied in, or a longer prefix would overwrite its
  // start. Old and new place may overlap, hence memmove. The old prefix length is needed here, so
  // it is replaced only at the end.
  if (HasKeyTail()) std::memmove(m_key + at, m_key + m_keyPrefixLength, m_keyTailLength);
  std::memcpy(m_key, prefix, at);
  m_keyPrefixLength = static_cast<std::uint8_t>(at);
}

void ConvertParam::SetKeyTail(std::u16string_view text) {
  unsigned char* const tail = m_key + m_keyPrefixLength;
  // The length is tested first because PutPlain does not check the room. A number that is too
  // long, or holds "\", ":" or a character above 255, gets no tail; bytes already written then do
  // not count.
  m_keyTailLength = text.size() <= kKeyTailRoom && NumberCacheBytes::PutPlain(tail, text)
                        ? static_cast<std::uint8_t>(text.size())
                        : kNoKeyTail;
}

// Makes the set on first use, while the const form below falls back on the shared empty set.
VariableSet& ConvertParam::GetVariables() {
  if (!m_variables) m_variables = NewVariableSet();
  return *m_variables;
}

const VariableSet& ConvertParam::GetVariables() const {
  return m_variables ? *m_variables : PhoneNumber::Empty().GetVariables();
}

ConvertParam::~ConvertParam() = default;

Vo::String ConvertParam::GetTypeName() const { return Vo::String(u"ConvertParam"); }

int ConvertParam::GetPurposeOfNumber() const {
  if (!GetVariables().HasVariable(kPurposeOfNumber)) return PurposeValue::NotSet;
  return PurposeOfNumberFromText(GetVariables().GetVariableValue(kPurposeOfNumber));
}

void ConvertParam::SetPurposeOfNumber(int purpose) {
  // NotSet is stored as the absence of the variable, which GetPurposeOfNumber reads back as
  // NotSet.
  if (purpose == PurposeValue::NotSet) {
    GetVariables().RemoveVariable(kPurposeOfNumber);
  } else {
    GetVariables().SetVariable(kPurposeOfNumber, PurposeOfNumberToText(purpose));
  }
}

Vo::String ConvertParam::GetCNOrgLocationID() const {
  return GetVariables().GetVariableValue(kCNOrgLocationID);
}

void ConvertParam::SetCNOrgLocationID(const Vo::String& id, bool corporateNetworkActive) {
  // An id is kept only while the corporate network is active; otherwise an id set earlier is
  // removed too.
  if (corporateNetworkActive && !id.IsEmpty()) {
    GetVariables().SetVariable(kCNOrgLocationID, id);
  } else {
    GetVariables().RemoveVariable(kCNOrgLocationID);
  }
}

Vo::String ConvertParam::GetLocation() const { return GetVariables().GetVariableValue(kLocation); }

void ConvertParam::SetLocation(const Vo::String& location) {
  if (location.IsEmpty()) {
    GetVariables().RemoveVariable(kLocation);
  } else {
    GetVariables().SetVariable(kLocation, location);
  }
}

bool ConvertParam::GetAddExternalPrefix() const {
  return GetVariables().GetVariableValue(kAddExternalPrefix).ToBool(false);
}

void ConvertParam::SetAddExternalPrefix(bool add) {
  // Unlike an empty location or id, false is stored as a value and does not remove the variable.
  GetVariables().SetVariable(kAddExternalPrefix, Vo::String(add));
}

NormalizeParam::NormalizeParam(const Vo::String& number, const Vo::String& client,
                               const Vo::String& connectPoint, const VariableSet& variables)
    : ConvertParam(client, connectPoint, variables), m_number(number) {
  // Has to follow the base constructor, which fixes the prefix length and with it the place of the
  // tail.
  SetKeyTail(m_number.Str());
}

NormalizeParam::NormalizeParam(const NormalizeParam& other) : ConvertParam(other), m_number(other.m_number) {
  SetKeyTail(m_number.Str());
}

NormalizeParam& NormalizeParam::operator=(const NormalizeParam& other) {
  if (this == &other) return *this;
  // The base goes first: it may change the prefix length, and the new tail must be written behind
  // the new prefix.
  ConvertParam::operator=(other);
  m_number = other.m_number;
  SetKeyTail(m_number.Str());
  return *this;
}

Vo::String NormalizeParam::GetTypeName() const { return Vo::String(u"NormalizeParam"); }

// Sets no key tail here, unlike NormalizeParam; the base constructor prepares just the prefix.
LocalizeParam::LocalizeParam(const PhoneNumber& number, const Vo::String& client,
                             const Vo::String& connectPoint, const VariableSet& variables)
    : ConvertParam(client, connectPoint, variables), m_number(number) {}

Vo::String LocalizeParam::GetTypeName() const { return Vo::String(u"LocalizeParam"); }

}  // namespace Vo::NumberConversion
