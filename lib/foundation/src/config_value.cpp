/*
 * Stores one value together with a type tag that selects which member holds the content. The
 * setters write member and tag together and may change the type, while assignment lets only a
 * not-set value take a new one. The getters check the tag and throw rather than convert. String
 * lists share m_string with plain strings: they are joined with ListSeparator when stored and
 * split again when read.
 */
#include "foundation/config_value.h"

#include <cmath>

#include "foundation/exception.h"

namespace Vo::Config {

namespace {

// The type number is the index into the array, so the order of the names must follow the numbers;
// anything outside 0 to 6 gives the empty string. The strings are static, which keeps the returned
// references valid after the call.
const Vo::String& TypeNameText(std::int32_t type) {
  static const Vo::String names[] = {u"notSet", u"int",   u"bool",      u"string",
                                     u"float",  u"dword", u"stringlist"};
  static const Vo::String empty;
  return type >= 0 && type <= 6 ? names[type] : empty;
}

[[noreturn]] void ThrowMismatch() { throw Vo::Exception(Vo::String(u"Unexpected value type mismatch.")); }

}  // namespace

const Vo::String& ConfigValue::ListSeparator() {
  static const Vo::String separator(u"$@&@$");
  return separator;
}

ConfigValue::ConfigValue() = default;
ConfigValue::ConfigValue(ValueType type) : m_type(type) {}
ConfigValue::ConfigValue(std::int32_t value) : m_int(value), m_type(TypeInt) {}
ConfigValue::ConfigValue(bool value) : m_bool(value), m_type(TypeBool) {}
ConfigValue::ConfigValue(float value) : m_float(value), m_type(TypeFloat) {}
ConfigValue::ConfigValue(std::uint32_t value) : m_dword(value), m_type(TypeDWord) {}
ConfigValue::ConfigValue(const Vo::String& value) : m_string(value), m_type(TypeString) {}
// Without this overload a string literal would pick the bool constructor, because pointer to bool
// is a built-in conversion and beats the one through Vo::String.
ConfigValue::ConfigValue(const char* value) : m_string(value), m_type(TypeString) {}
ConfigValue::ConfigValue(const char16_t* value) : m_string(value), m_type(TypeString) {}
ConfigValue::ConfigValue(const Vo::StringList& value)
    : m_string(value.Join(ListSeparator(), false)), m_type(TypeStringList) {}

// Unlike assignment, copying has no earlier type to respect, so it cannot fail on a mismatch. Only
// the member that the tag selects is copied.
ConfigValue::ConfigValue(const ConfigValue& other) : Vo::Object(), m_type(other.m_type) {
  switch (other.m_type) {
    case TypeInt: m_int = other.m_int; break;
    case TypeBool: m_bool = other.m_bool; break;
    case TypeString:
    case TypeStringList: m_string = other.m_string; break;
    case TypeFloat: m_float = other.m_float; break;
    case TypeDWord: m_dword = other.m_dword; break;
    default: break;
  }
}

ConfigValue::~ConfigValue() = default;

Vo::String ConfigValue::GetClassTypeName() const { return Vo::String(u"ConfigValue"); }

std::int32_t ConfigValue::GetInt() const {
  if (m_type != TypeInt) ThrowMismatch();
  return m_int;
}

bool ConfigValue::GetBool() const {
  if (m_type != TypeBool) ThrowMismatch();
  return m_bool;
}

std::uint32_t ConfigValue::GetDWord() const {
  if (m_type != TypeDWord) ThrowMismatch();
  return m_dword;
}

float ConfigValue::GetFloat() const {
  if (m_type != TypeFloat) ThrowMismatch();
  return m_float;
}

const Vo::String& ConfigValue::GetString() const {
  if (m_type != TypeString) ThrowMismatch();
  return m_string;
}

Vo::StringList ConfigValue::GetStringList() const {
  if (m_type != TypeStringList) ThrowMismatch();
  return ListFromText(m_string, ListSeparator());
}

Vo::StringList ConfigValue::ListFromText(const Vo::String& text, const Vo::String& separator) {
  Vo::StringList list;
  list.Split(text, separator);
  // When the split yields no entries for a non-empty text, the whole text becomes the single
  // entry, so content is not lost.
  if (list.GetCount() == 0 && !text.IsEmpty()) list.Add(text);
  return list;
}

// The setters replace the type without a check, so SetInt on a string value makes it an int. The
// old string stays in its member but is no longer reachable through the getters.
void ConfigValue::SetInt(std::int32_t value) { m_int = value; m_type = TypeInt; }
void ConfigValue::SetBool(bool value) { m_bool = value; m_type = TypeBool; }
void ConfigValue::SetDWord(std::uint32_t value) { m_dword = value; m_type = TypeDWord; }
void ConfigValue::SetFloat(float value) { m_float = value; m_type = TypeFloat; }
void ConfigValue::SetString(const Vo::String& value) { m_string = value; m_type = TypeString; }
void ConfigValue::SetString(const char* value) { SetString(Vo::String(value)); }

void ConfigValue::SetStringList(const Vo::StringList& value) {
  m_string = value.Join(ListSeparator(), false);
  m_type = TypeStringList;
}

// The type tag is kept: an int value reads 0 afterwards and still refuses the assignment of a
// string.
void ConfigValue::Clear() {
  m_int = 0;
  m_bool = false;
  m_string.Clear();
  m_dword = 0;
  m_float = 0.0f;
}

ConfigValue& ConfigValue::operator=(const ConfigValue& other) {
  if (this == &other) return *this;
  // Only a not-set target takes the other's type. A typed target also rejects a not-set source, so
  // assigning a default-constructed value to an int throws. The check comes before any write,
  // which leaves the target unchanged on failure.
  ValueType type = m_type == TypeNotSet ? other.m_type : m_type;
  if (type != other.m_type) {
    Vo::String message;
    message.Format(u"ConfigValue::operator=(): Value type mismatch: '%s' != '%s'.",
                   TypeNameText(m_type).GetBuffer(), TypeNameText(other.m_type).GetBuffer());
    throw Vo::InvalidArgumentException(message);
  }
  m_type = type;
  switch (type) {
    case TypeInt: m_int = other.m_int; break;
    case TypeBool: m_bool = other.m_bool; break;
    case TypeString:
    case TypeStringList: m_string = other.m_string; break;
    case TypeFloat: m_float = other.m_float; break;
    case TypeDWord: m_dword = other.m_dword; break;
    default: break;
  }
  return *this;
}

bool ConfigValue::operator==(const ConfigValue& other) const {
  // Equal content is not enough: int 1 and dword 1 differ, and so do a string and a list that hold
  // the same m_string.
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case TypeNotSet: return true;
    case TypeInt: return m_int == other.m_int;
    case TypeBool: return m_bool == other.m_bool;
    case TypeDWord: return m_dword == other.m_dword;
    case TypeFloat: return m_float == other.m_float;  // NaN equals nothing
    case TypeString:
    case TypeStringList: return m_string == other.m_string;
    default: return true;  // unknown type numbers carry no content to compare
  }
}

Vo::String ConfigValue::ToString() const {
  Vo::String text;
  switch (m_type) {
    case TypeInt: text.Format(u"%d", m_int); break;
    case TypeBool: text = Vo::String(m_bool); break;
    case TypeString: text = m_string; break;
    case TypeFloat: text.Format(u"%f", static_cast<double>(m_float)); break;
    case TypeDWord: text.Format(u"%d", static_cast<std::int32_t>(m_dword)); break;
    // The slash is for display only, unlike ListSeparator. Entries may contain slashes themselves,
    // so this text cannot be reliably split back into the list.
    case TypeStringList: text = GetStringList().Join(Vo::String(u"/"), false); break;
    default: break;
  }
  return text;
}

Vo::String ConfigValue::GetValueTypeName() const { return TypeNameText(m_type); }

Vo::String ConfigValue::ValueTypeName(std::int32_t type) { return TypeNameText(type); }

ValueType ConfigValue::ValueTypeFromName(const Vo::String& name) {
  static const struct {
    const char16_t* text;
    ValueType type;
  } table[] = {{u"int", TypeInt},       {u"dword", TypeDWord},   {u"bool", TypeBool},
               {u"float", TypeFloat},   {u"string", TypeString}, {u"stringlist", TypeStringList}};
  for (const auto& entry : table)
    if (name == entry.text) return entry.type;
  // Unknown names end up here, and so does "notSet", which has no row in the table.
  return TypeNotSet;
}

}  // namespace Vo::Config
