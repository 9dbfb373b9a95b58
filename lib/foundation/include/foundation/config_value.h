// Typed values of configuration items (int, bool, string, float, dword, string list or not set)
// and their text forms, as the configuration archive writes and reads them.
#pragma once

#include <cstdint>

#include "foundation/object.h"
#include "foundation/string.h"
#include "foundation/stringlist.h"

namespace Vo::Config {

enum ValueType : std::int32_t {
  TypeNotSet = 0,
  TypeInt = 1,
  TypeBool = 2,
  TypeString = 3,
  TypeFloat = 4,
  TypeDWord = 5,
  TypeStringList = 6,
};

class ConfigValue : public Vo::Object {
 public:
  // Separator of the elements of a string list inside the stored text.
  static const Vo::String& ListSeparator();

  ConfigValue();
  explicit ConfigValue(ValueType type);
  ConfigValue(std::int32_t value);
  ConfigValue(bool value);
  ConfigValue(float value);
  ConfigValue(std::uint32_t value);
  ConfigValue(const Vo::String& value);
  ConfigValue(const char* value);
  ConfigValue(const char16_t* value);
  ConfigValue(const Vo::StringList& value);
  ConfigValue(const ConfigValue& other);
  ~ConfigValue() override;

  virtual Vo::String GetClassTypeName() const;

  ValueType GetType() const { return m_type; }
  void SetType(ValueType type) { m_type = type; }

  std::int32_t GetInt() const;
  bool GetBool() const;
  std::uint32_t GetDWord() const;
  float GetFloat() const;
  const Vo::String& GetString() const;
  Vo::StringList GetStringList() const;

  void SetInt(std::int32_t value);
  void SetBool(bool value);
  void SetDWord(std::uint32_t value);
  void SetFloat(float value);
  void SetString(const Vo::String& value);
  void SetString(const char* value);
  void SetStringList(const Vo::StringList& value);

  // Resets every content field; the type stays.
  void Clear();

  // Takes the other's type when this value is not set; otherwise the types must match.
  ConfigValue& operator=(const ConfigValue& other);
  bool operator==(const ConfigValue& other) const;
  bool operator!=(const ConfigValue& other) const { return !(*this == other); }

  Vo::String ToString() const;
  Vo::String GetValueTypeName() const;
  static Vo::String ValueTypeName(std::int32_t type);
  static ValueType ValueTypeFromName(const Vo::String& name);
  // The elements of a list text. Unlike a plain split, a non-empty text shorter than the
  // separator is one element, not none, so that short single elements are not lost.
  static Vo::StringList ListFromText(const Vo::String& text, const Vo::String& separator);

 private:
  std::int32_t m_int = 0;
  bool m_bool = false;
  Vo::String m_string;
  std::uint32_t m_dword = 0;
  float m_float = 0.0f;
  ValueType m_type = TypeNotSet;
};

}  // namespace Vo::Config
