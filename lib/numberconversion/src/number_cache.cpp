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

Vo::String BuildNumberCacheKey(const VariableSet* inputVariables, const Vo::String& client,
                               const Vo::String& connectPoint, const Vo::String& number) {
  std::u16string key;
  if (inputVariables && inputVariables->GetChildCount() > 0) {
    AppendCacheKeyPart(key, inputVariables->GetText());
    key.push_back(u':');
  }
  AppendCacheKeyPart(key, client);
  key.push_back(u':');
  AppendCacheKeyPart(key, connectPoint);
  key.push_back(u':');
  AppendCacheKeyPart(key, number);
  return Vo::String(std::move(key));
}

}  // namespace Vo::NumberConversion
