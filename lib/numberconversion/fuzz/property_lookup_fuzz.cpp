// Feeds arbitrary text (as rule files may hold it) through the reference cutter and the
// pattern checks: nothing may escape but the engine's two exceptions, a text refused by the
// format check must be refused by the replacement too, and a value never changes the cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "numberconversion/location.h"
#include "numberconversion/prop_reference_set.h"
#include "numberconversion/property_lookup.h"

namespace {

using namespace Vo::NumberConversion;

Vo::String TextOf(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  if (size % 2) units.push_back(static_cast<char16_t>(data[size - 1]));
  return Vo::String(std::move(units));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  Vo::String text = TextOf(data, size);
  auto location = Vo::RefHolder<Location>::Adopt(new Location(u"Munich"));
  location->GetVarSet().SetVariable(u"A", u"<x>(");
  auto input = NewVariableSet();
  input->SetVariable(u"B", u"1.2");
  PropReferenceSet refs;
  refs.AddConstProperty(*location, u"Location");
  refs.AddConstProperty(*input, u"Input");

  bool cuttable = text.IsEmpty() || PropertyLookup::IsValidFormatString(text);
  for (auto insert : {PropertyLookup::Insert::AsText, PropertyLookup::Insert::AsPattern}) {
    for (bool resolveAll : {false, true}) {
      try {
        PropertyLookup::ReplaceVariablesByValue(text, refs, resolveAll, resolveAll, nullptr, insert);
        if (!cuttable) std::abort();
      } catch (const InvalidExpressionException&) {
        if (cuttable) std::abort();
      } catch (const MissingPropertyException&) {
        // A missing variable may be met before a later part of the text proves uncuttable.
        if (!resolveAll) std::abort();
      }
    }
  }
  bool valid = PropertyLookup::IsValidRegExpWithVariables(text, false);
  if (valid && !cuttable) std::abort();
  try {
    PropertyLookup::IsValidRegExpWithVariables(text, true);
    if (!valid) std::abort();
  } catch (const InvalidExpressionException&) {
    if (valid) std::abort();
  }
  return 0;
}
