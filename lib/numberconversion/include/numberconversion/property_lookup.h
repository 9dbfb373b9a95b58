// Variable references in the texts of rules and conditions: "<NAME>" where NAME is a dotted path
// ("NumberInput", "CNDestLocation.Name", "Location.VarSet.Prefix"). PropertyLookup resolves them
// against the nodes of one conversion (a PropReferenceSet). At load time (resolveAll false) it
// only takes values that are the same for every conversion of one rule instance; at conversion
// time every route is open.
//
// Values inserted into a regular-expression pattern are quoted so that they match themselves.
// A rule author who wants a value to act as pattern text writes the reference with the marker
// "re:", e.g. "<re:Location.VarSet.DialPattern>"; in plain texts the marker changes nothing.
#pragma once

#include "foundation/exception.h"
#include "foundation/string.h"
#include "foundation/stringlist.h"

namespace Vo::NumberConversion {

class PropReferenceSet;
class TestLogger;

// A pattern or format text that cannot be used.
class InvalidExpressionException : public Vo::Exception {
 public:
  explicit InvalidExpressionException(const Vo::String& message) : Exception(message) {}
  Vo::String GetTypeName() const override;
};

// Whether the engine-wide corporate-network switch is on; the lookups of the originating and
// destination sites ("CNOrgLocation.*", "CNDestLocation.*") work only then. The owner of the
// global settings keeps it current.
void SetCorporateNetworkLookupActive(bool active);
bool IsCorporateNetworkLookupActive();

class PropertyLookup {
 public:
  // How the values of references enter the text.
  enum class Insert {
    AsText,     // unchanged
    AsPattern,  // quoted for a regular expression, unless the reference carries "re:"
  };

  PropertyLookup() = delete;

  // The text with every reference replaced by its value. A text that cannot be cut into
  // literals and references raises InvalidExpressionException. A reference that cannot be
  // resolved raises MissingPropertyException with throwIfMissing, else the result is "".
  static Vo::String ReplaceVariablesByValue(const Vo::String& text, const PropReferenceSet& refs, bool resolveAll,
                                            bool throwIfMissing, TestLogger* log, Insert insert = Insert::AsText);
  // The value of one reference (with or without the angle characters).
  static bool TranslateAliasToValue(const Vo::String& name, Vo::String& value, const PropReferenceSet& refs,
                                    bool resolveAll, bool throwIfMissing, TestLogger* log);
  // Whether a pattern with references compiles when every reference stands for "0".
  static bool IsValidRegExpWithVariables(const Vo::String& text, bool throwOnError);
  // Whether the text cuts into literals and references; "" is not.
  static bool IsValidFormatString(const Vo::String& text);
  // Whether the text holds a reference (a "<").
  static bool HasVariables(const Vo::String& text);
  // Entries of a reference set that belong to one conversion, not to the rule instance.
  static bool IsPerRequestEntry(const Vo::String& entry);
};

}  // namespace Vo::NumberConversion
