// Fuzz target: the addressing line as a user types or pastes it. Every entry found must lie
// inside the line with its parts in order, the whole-entry deletion range and the blank tidying
// must stay inside the line and remove only what they say, and the classes and the dialable
// characters must come from the text itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client_addressing/entry_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ad = veldra::addressing;
  if (size > 8192) return 0;
  // The first byte picks the underlined positions and the caret; the rest is the line.
  const unsigned pick = size > 0 ? data[0] : 0;
  const std::string line(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  const int length = static_cast<int>(line.size());

  int previousEnd = 0;
  for (const auto& e : ad::ParseEntries(line)) {
    if (e.bounds.start < previousEnd || e.bounds.end > length || e.bounds.start >= e.bounds.end) __builtin_trap();
    if (e.name.empty() || e.name.size() > 511 || e.prefix.size() > 63) __builtin_trap();
    if (line.compare(static_cast<std::size_t>(e.bounds.start), e.name.size(), e.name) != 0) __builtin_trap();
    if (e.semicolon >= 0 && (e.semicolon != e.bounds.end - 1 || line[e.semicolon] != ';')) __builtin_trap();
    if (e.serviceEnd >= 0 && (e.serviceStart < 1 || line[e.serviceStart - 1] != '[' || line[e.serviceEnd] != ']'))
      __builtin_trap();
    if (!e.service.empty() && e.serviceEnd < 0) __builtin_trap();
    previousEnd = e.bounds.end;
  }
  ad::GetEntries(line);

  const int caret = length > 0 ? static_cast<int>(pick) % (length + 1) : 0;
  for (int position : {caret, 0, length, length + 3, -1}) {
    auto b = ad::GetEntryBounds(line, position);
    if (b.start < 0 || b.start > b.end || b.end > length) __builtin_trap();
    if (auto d = ad::GetAddressData(line, position)) {
      if (d->bounds.start < 0 || d->bounds.end > length) __builtin_trap();
    }
  }

  auto underlined = [&](int p) {
    if (p < 0 || p >= length) __builtin_trap();  // asked only about characters of the line
    return ((static_cast<unsigned>(p) * 7u + pick) & 3u) != 0;
  };
  for (int direction : {-1, 1}) {
    if (auto r = ad::UnderlinedEntryRange(line, caret, direction, underlined)) {
      if (r->first < 0 || r->first > r->second || r->second > length) __builtin_trap();
    }
  }

  std::string tidied = line;
  const int newStart = ad::TidyBlanksBefore(tidied, caret);
  if (tidied.size() > line.size() || newStart < 0 || newStart > static_cast<int>(tidied.size())) __builtin_trap();
  // Only blanks go: the line without blanks is unchanged.
  std::string a, b;
  for (char c : line) if (c != ' ') a += c;
  for (char c : tidied) if (c != ' ') b += c;
  if (a != b) __builtin_trap();

  for (char c : ad::DialableCharacters(line))
    if (line.find(c) == std::string::npos) __builtin_trap();
  for (const auto& e : ad::ParseEntries(line)) {
    ad::ClassifyAddress(e.name);
    ad::ServiceContext context;
    ad::IsKnownService(e.service, static_cast<int>(pick % 4), pick & 1, context);
  }
  ad::PasteRefused(length, line);
  return 0;
}
