#include "numberconversion/number_cache.h"

namespace Vo::NumberConversion {

namespace {

void AppendCacheKeyPart(std::u16string& key, const Vo::String& part) {
  const std::u16string& text = part.Str();
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != u'\\' && text[at] != u':') continue;
    key.append(text, from, at - from);
    key.push_back(u'\\');
    from = at;
  }
  key.append(text, from, std::u16string::npos);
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
  std::u16string key;
  BuildNumberCacheKeyInto(key, inputVariables, client, connectPoint, number);
  return Vo::String(std::move(key));
}

void BuildNumberCacheKeyInto(std::u16string& key, const VariableSet* inputVariables, const Vo::String& client,
                             const Vo::String& connectPoint, const Vo::String& number) {
  key.clear();
  if (inputVariables && inputVariables->GetChildCount() > 0) {
    AppendCacheKeyPart(key, inputVariables->GetText());
    key.push_back(u':');
  }
  AppendCacheKeyPart(key, client);
  key.push_back(u':');
  AppendCacheKeyPart(key, connectPoint);
  key.push_back(u':');
  AppendCacheKeyPart(key, number);
}

}  // namespace Vo::NumberConversion
