// Number ranges: a fixed head of codes followed by a tail that must lie in one of a list of
// ranges, defined by one line such as
// "CountryCode=49:AreaCode=89:SubscriberCode=7007:ExtensionCode=0000-4999;6000-6999".
// Codes and bounds are compared as text (ordinal), not as numbers. A match can hand the codes
// and the matched tail to a conversion as variables.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/object.h"
#include "foundation/ref_holder.h"
#include "foundation/refcountable.h"
#include "foundation/string.h"

namespace Vo::NumberConversion {

class PropReferenceSet;
class TestLogger;

class NumberRange : public Vo::Object {
 public:
  // Mode 0 matches from the left (the common code heads the number); any other from the right
  // (the tail ends the number, the codes are taken backwards from before it).
  enum Mode : int { LeftToRight = 0, RightToLeft = 1 };

  // One range of the range part: a single code or an interval of two bounds of equal length.
  class Range : public Vo::RefCountableImpl {
   public:
    explicit Range(const Vo::String& text);
    Vo::String GetTypeName() const override;
    // The range's length when the text matches in the mode, else -1.
    int Match(const Vo::String& text, int mode, bool allowExcess) const;
    bool IsInterval() const { return m_isInterval; }
    // -1 marks an interval whose bounds differ in length; it never matches.
    int GetLength() const { return m_length; }

   protected:
    ~Range() override;

   private:
    bool InBounds(const std::u16string& text) const;

    bool m_isInterval = false;
    Vo::String m_code;
    Vo::String m_lower;
    Vo::String m_upper;
    int m_length = 0;
  };

  struct CommonCode {
    Vo::String name;  // may be empty
    Vo::String value;
  };

  explicit NumberRange(const Vo::String& definition = Vo::String());
  NumberRange(const NumberRange& other);
  NumberRange& operator=(const NumberRange& other);
  ~NumberRange() override;

  Vo::String GetTypeName() const override;
  void SetText(const Vo::String& definition);
  const Vo::String& GetText() const { return m_definition; }
  // On a match, when `references` is given, every named common code and (when the range part
  // has a name) the tail digits are added to it as new variables under their names; a name it
  // already holds stays unchanged. `trace` gets one line per addition.
  bool Match(const Vo::String& number, int mode, bool allowExcess, PropReferenceSet* references,
             TestLogger* trace) const;

  const std::vector<CommonCode>& GetCommonCodes() const { return m_commonCodes; }
  const Vo::String& GetCommonCode() const { return m_commonCode; }
  const Vo::String& GetName() const { return m_name; }
  std::size_t GetRangeCount() const { return m_ranges.size(); }

 protected:
  bool MatchCommonCode(const std::u16string& text, int mode, bool allowExcess) const;
  void Parse();

  std::vector<CommonCode> m_commonCodes;
  std::vector<Vo::RefHolder<Range>> m_ranges;
  Vo::String m_name;
  Vo::String m_definition;
  Vo::String m_commonCode;
};

// The range of a location's RangeCode level: codes named "CountryCode", "AreaCode",
// "SubscriberCode", range part "ExtensionCode".
class NumberRangeLocation : public NumberRange {
 public:
  NumberRangeLocation();  // "ExtensionCode=0000-9999"
  explicit NumberRangeLocation(const Vo::String& definition);

  Vo::String GetTypeName() const override;
  // Whether the definition mentions the code's name anywhere.
  bool DefinesCountryCode() const;
  bool DefinesAreaCode() const;
  bool DefinesSubscriberCode() const;
  // The first common code of that name, or "".
  Vo::String GetCountryCode() const;
  Vo::String GetAreaCode() const;
  Vo::String GetSubscriberCode() const;
  // The text after "ExtensionCode=" to the end of the definition, or "".
  Vo::String GetExtensionRange() const;
  void SetExtensionRange(const Vo::String& ranges);
  // An empty code removes that common code; a new one is placed in the order CountryCode,
  // AreaCode, SubscriberCode.
  void SetCountryCode(const Vo::String& code);
  void SetAreaCode(const Vo::String& code);
  void SetSubscriberCode(const Vo::String& code);

 private:
  Vo::String CodeNamed(const char16_t* name) const;
  void SetNamedCode(const char16_t* name, const Vo::String& code, bool atFront);
};

}  // namespace Vo::NumberConversion
