// Phone numbers and conversion requests. A PhoneNumber is "[+|p]<number>[;name=value...]":
// "+" marks an international (normalised) number, form 0; "p" a private one, form 1; no
// prefix an external, not normalised one, form 2; variables follow the first ";". The requests
// name the asking client and connect point and carry variables, four of them with typed
// accessors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/object.h"
#include "foundation/ref_holder.h"
#include "foundation/string.h"
#include "numberconversion/variable.h"

namespace Vo::NumberConversion {

class PhoneNumber : public Vo::Object {
 public:
  enum Form : int { International = 0, Private = 1, External = 2 };

  PhoneNumber();  // empty, form 1
  // These parse the text.
  PhoneNumber(const Vo::String& text);
  PhoneNumber(const char16_t* text);
  PhoneNumber(const char* ansiText);
  PhoneNumber(const Vo::ANSIString& text);
  // Takes both unchanged, without parsing.
  PhoneNumber(const Vo::String& number, int form);
  PhoneNumber(const PhoneNumber& other);
  PhoneNumber& operator=(const PhoneNumber& other);
  ~PhoneNumber() override;

  // The process-wide empty number.
  static const PhoneNumber& Empty();

  Vo::String GetTypeName() const override;

  void SetText(const Vo::String& text);
  // The full text from the current fields and variables: prefixed number, then ";" and the
  // variables' text when there are any; "" for an empty number.
  Vo::String GetText() const;
  const Vo::String& GetPrefixedNumber() const { return m_prefixedNumber; }
  const Vo::String& GetNumber() const { return m_number; }
  void SetNumber(const Vo::String& number);
  // Becomes the number the (number, form) constructor makes, without variables; the texts keep
  // their storage when it is large enough.
  void AssignNumber(int form, std::u16string_view number);
  // The same from what GetPrefixedNumber gives for such a number: "" or the form's prefix, then
  // the number; a text without the prefix is taken as the number.
  void AssignPrefixedNumber(int form, std::u16string_view prefixedNumber);
  // The same from the text in `size` bytes read as Latin-1, one byte a character.
  void AssignPrefixedLatin1(int form, const char* prefixedNumber, std::size_t size);
  int GetForm() const { return m_form; }
  void SetForm(int form);
  bool IsInternational() const { return m_form == International; }
  bool IsPrivate() const { return m_form == Private; }
  bool IsExternal() const { return m_form == External; }

  // Created on first use.
  VariableSet& GetVariables();
  // A shared empty set when the number has none.
  const VariableSet& GetVariables() const;
  bool HasVariables() const;
  bool IsEmpty() const;
  void Clear();

  static bool IsInternationalText(const Vo::String& text);
  static bool IsPrivateText(const Vo::String& text);
  static bool IsExternalText(const Vo::String& text);
  static int GetFormOfText(const Vo::String& text);
  // "+", "p" or "" for forms 0, 1 and anything else.
  static Vo::String PrefixOfForm(int form);

 private:
  void Refresh();
  // AssignPrefixedNumber's general case.
  void AssignAnyPrefixedNumber(int form, std::u16string_view prefixedNumber);
  // AssignPrefixedLatin1's general case.
  void AssignAnyPrefixedLatin1(int form, const char* prefixedNumber, std::size_t size);

  int m_form = Private;
  Vo::String m_number;
  Vo::RefHolder<VariableSet> m_variables;
  Vo::String m_prefixedNumber;
};

class ConvertParam : public Vo::Object {
 public:
  ConvertParam();
  // A copy of the variables is taken.
  ConvertParam(const Vo::String& client, const Vo::String& connectPoint, const VariableSet& variables);
  ConvertParam(const ConvertParam& other);
  ConvertParam& operator=(const ConvertParam& other);
  ~ConvertParam() override;

  Vo::String GetTypeName() const override;

  const Vo::String& GetClient() const { return m_client; }
  void SetClient(const Vo::String& client) {
    m_client = client;
    MakeKeyPrefix();
  }
  const Vo::String& GetConnectPoint() const { return m_connectPoint; }
  void SetConnectPoint(const Vo::String& connectPoint) {
    m_connectPoint = connectPoint;
    MakeKeyPrefix();
  }
  // Created on first use; a request without variables holds no set (a conversion that reads the
  // variables reads nothing of the request's own memory beyond the request).
  VariableSet& GetVariables();
  // A shared empty set when the request has none.
  const VariableSet& GetVariables() const;
  void SetVariables(const VariableSet& variables) { GetVariables() = variables; }
  // The variables when any were given or asked for, else null.
  const VariableSet* GetVariablesOrNull() const { return m_variables.Get(); }

  // The request's result-cache key kept with it, one byte a character, when every character is
  // below 256: "<client>:<connect point>:" ("\" and ":" quoted with a "\") in the first
  // GetKeyPrefixLength() bytes at GetKeyBytes() (0 when it does not fit or has another
  // character), then what the request converts in the next GetKeyTailLength() (a normalize
  // request's number; HasKeyTail() is false for other requests, and for a number that holds
  // "\" or ":" or does not fit).
  static constexpr std::size_t kKeyPrefixRoom = 48, kKeyTailRoom = 32;
  const unsigned char* GetKeyBytes() const { return m_key; }
  std::size_t GetKeyPrefixLength() const { return m_keyPrefixLength; }
  bool HasKeyTail() const { return m_keyTailLength != kNoKeyTail; }
  std::size_t GetKeyTailLength() const { return m_keyTailLength; }

  // NotSet (17) removes the variable; a missing one reads as NotSet.
  int GetPurposeOfNumber() const;
  void SetPurposeOfNumber(int purpose);
  // Kept only while the corporate network is active (the admin's setting) and the text is
  // not empty; otherwise the variable is removed.
  Vo::String GetCNOrgLocationID() const;
  void SetCNOrgLocationID(const Vo::String& id, bool corporateNetworkActive);
  // An empty text removes the variable.
  Vo::String GetLocation() const;
  void SetLocation(const Vo::String& location);
  // "true" or "false"; a missing variable reads as false.
  bool GetAddExternalPrefix() const;
  void SetAddExternalPrefix(bool add);

 protected:
  // The text as the key's tail, or none when it does not fit.
  void SetKeyTail(std::u16string_view text);

 private:
  static constexpr std::uint8_t kNoKeyTail = 0xff;
  void MakeKeyPrefix();

  Vo::String m_client;
  Vo::String m_connectPoint;
  Vo::RefHolder<VariableSet> m_variables;  // null until variables are asked for or given
  std::uint8_t m_keyPrefixLength = 0;
  std::uint8_t m_keyTailLength = kNoKeyTail;  // the tail starts after the prefix
  unsigned char m_key[kKeyPrefixRoom + kKeyTailRoom] = {};
};

class NormalizeParam : public ConvertParam {
 public:
  NormalizeParam() { SetKeyTail(m_number.Str()); }
  NormalizeParam(const Vo::String& number, const Vo::String& client, const Vo::String& connectPoint,
                 const VariableSet& variables);
  explicit NormalizeParam(const Vo::String& number) : m_number(number) { SetKeyTail(m_number.Str()); }
  explicit NormalizeParam(const char16_t* number) : m_number(number) { SetKeyTail(m_number.Str()); }
  explicit NormalizeParam(const char* ansiNumber) : m_number(ansiNumber) { SetKeyTail(m_number.Str()); }
  NormalizeParam(const NormalizeParam& other);
  NormalizeParam& operator=(const NormalizeParam& other);

  Vo::String GetTypeName() const override;
  const Vo::String& GetNumber() const { return m_number; }
  void SetNumber(const Vo::String& number) {
    m_number = number;
    SetKeyTail(m_number.Str());
  }

 private:
  Vo::String m_number;
};

class LocalizeParam : public ConvertParam {
 public:
  LocalizeParam() = default;
  LocalizeParam(const PhoneNumber& number, const Vo::String& client, const Vo::String& connectPoint,
                const VariableSet& variables);
  explicit LocalizeParam(const PhoneNumber& number) : m_number(number) {}

  Vo::String GetTypeName() const override;
  const PhoneNumber& GetPhoneNumber() const { return m_number; }
  void SetPhoneNumber(const PhoneNumber& number) { m_number = number; }

 private:
  PhoneNumber m_number;
};

}  // namespace Vo::NumberConversion
