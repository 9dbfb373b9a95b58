#include "numberconversion/number_cache.h"

namespace Vo::NumberConversion {

namespace {

void AppendCacheKeyPart(std::u16string& key, const Vo::String& part) {
  for (char16_t c : part.Str()) {
    if (c == u'\\' || c == u':') key.push_back(u'\\');
    key.push_back(c);
  }
}

}  // namespace

Vo::String JoinQuotedKey(std::initializer_list<Vo::String> parts) {
  std::u16string key;
  bool first = true;
  for (const Vo::String& part : parts) {
    if (!first) key.push_back(u':');
    first = false;
    AppendCacheKeyPart(key, part);
  }
  return Vo::String(std::move(key));
}

Vo::String BuildNumberCacheKey(const VariableSet* inputVariables, const Vo::String& client,
                               const Vo::String& connectPoint, const Vo::String& number) {
  if (inputVariables && inputVariables->GetChildCount() > 0)
    return JoinQuotedKey({inputVariables->GetText(), client, connectPoint, number});
  return JoinQuotedKey({client, connectPoint, number});
}

}  // namespace Vo::NumberConversion
