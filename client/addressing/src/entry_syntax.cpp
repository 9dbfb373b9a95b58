/*
 * Works on the text of a recipient line, whose entries look like "name [service];", and picks
 * service keys for them. GetEntryBounds finds the entry around a position, GetAddressData splits
 * it into its parts, and ParseEntries steps through the line with both. Service texts are matched
 * against fixed tables. No state is kept between calls; positions are offsets into the line passed
 * in, so they go stale once TidyBlanksBefore shortens it.
 */
#include "client_addressing/entry_syntax.h"

#include <algorithm>
#include <cstddef>

namespace veldra::addressing {

namespace {

// Service keys are ASCII; their case is folded the same way under every code page.
char EntrySyntaxUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EntrySyntaxEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (EntrySyntaxUpper(a[i]) != EntrySyntaxUpper(b[i])) return false;
  return true;
}

bool EntrySyntaxStartsNoCase(std::string_view text, std::string_view beginning) {
  return text.size() >= beginning.size() &&
         EntrySyntaxEqualNoCase(text.substr(0, beginning.size()), beginning);
}

int EntrySyntaxLength(std::string_view line) { return static_cast<int>(line.size()); }

}  // namespace

// FindService takes the first entry that fits, so the order counts: "F" gives FAXG3 before FAXG4,
// and "S" gives SMTP in the full table but SMS in the other two.
const std::vector<std::string_view>& ServiceTableEntries(ServiceTable table) {
  static const std::vector<std::string_view> full{
      "SMTP", "SMS", "FAXG3", "FAXG4", "EFT",      "VOICE", "TCPIP", "SPX",  "MAILBOX",
      "EXCH", "LN",  "STAND-IN", "GRP", "GSM", "PRINTER", "LIST", "PGRP"};
  static const std::vector<std::string_view> numbers{"FAXG3", "FAXG4", "SMS", "GSM", "EFT", "VOICE"};
  static const std::vector<std::string_view> phone{"PHONE", "PRIVTEL", "SMS", "GSM", "VOICE"};
  switch (table) {
    case ServiceTable::Numbers: return numbers;
    case ServiceTable::Phone: return phone;
    case ServiceTable::Full: break;
  }
  return full;
}

// Cuts at the last point only: "FAXG3.1" becomes "FAXG3", "A.B.C" becomes "A.B". The result is a
// view into the argument and must not outlive its text.
std::string_view ServiceKeyBase(std::string_view service) {
  auto point = service.rfind('.');
  return point == std::string_view::npos ? service : service.substr(0, point);
}

// With prefixLength 0 or less the whole text must match. Otherwise at most that many characters
// are compared, so "FA" with 2 finds FAXG3; an empty text with a positive length fits the first
// entry of the table.
std::optional<std::string_view> FindService(ServiceTable table, std::string_view text,
                                            int prefixLength) {
  for (auto entry : ServiceTableEntries(table)) {
    if (prefixLength > 0) {
      // The typed beginning of a service: only that many characters count.
      auto n = std::min<std::size_t>(static_cast<std::size_t>(prefixLength), text.size());
      if (n > entry.size()) continue;
      if (EntrySyntaxEqualNoCase(entry.substr(0, n), text.substr(0, n))) return entry;
    } else if (EntrySyntaxEqualNoCase(entry, text)) {
      return entry;
    }
  }
  return std::nullopt;
}

// Returns the table's spelling without the part after the point: "smtp.2" gives "SMTP". The
// contact source has to match as a whole, whatever prefixLength says, and does not count in phone
// mode.
std::optional<std::string> IsKnownService(std::string_view text, int prefixLength,
                                          bool numbersOnly, const ServiceContext& context) {
  auto key = ServiceKeyBase(text);
  auto table = context.phoneMode ? ServiceTable::Phone
               : numbersOnly     ? ServiceTable::Numbers
                                 : ServiceTable::Full;
  if (auto found = FindService(table, key, prefixLength)) return std::string(*found);
  if (!context.phoneMode && !context.contactSource.empty() &&
      EntrySyntaxEqualNoCase(key, context.contactSource))
    return context.contactSource;
  return std::nullopt;
}

// The order of the tests matters: "ZVK:N/a@b" has to be caught as a server address before its "@"
// is looked at. An empty name passes the digit test and counts as a number.
AddressClass ClassifyAddress(std::string_view name, ComposeKind compose) {
  if (EntrySyntaxStartsNoCase(name, "ZVK:") && name.find('/') != std::string_view::npos)
    return AddressClass::ServerAddress;
  auto head = name.substr(0, std::min<std::size_t>(name.size(), 511));
  bool number = std::all_of(head.begin(), head.end(), [](char c) {
    return c == ' ' || (c >= '0' && c <= '9') ||
           std::string_view("#$()*+-/").find(c) != std::string_view::npos;
  });
  if (number) {
    if (compose == ComposeKind::Voice) return AddressClass::VoiceNumber;
    if (compose == ComposeKind::ShortText) return AddressClass::TextNumber;
    return AddressClass::Number;
  }
  auto at = name.find('@');
  if (at != std::string_view::npos) {
    auto slash = name.find('/');
    if (slash == std::string_view::npos || at < slash) return AddressClass::Email;
  }
  return AddressClass::Name;
}

std::optional<std::string> ProposeServiceForUnknown(std::string_view typedService,
                                                    AddressClass nameClass, bool phoneMode,
                                                    bool preferSms) {
  if (!typedService.empty()) {
    auto prefix = static_cast<int>(typedService.size());
    if (phoneMode) {
      if (auto s = FindService(ServiceTable::Phone, typedService, prefix)) return std::string(*s);
      return std::nullopt;
    }
    // The number services go first, so "S" gives SMS, while "SMT" fits none of them and gives SMTP
    // from the full table.
    if (auto s = FindService(ServiceTable::Numbers, typedService, prefix)) return std::string(*s);
    if (auto s = FindService(ServiceTable::Full, typedService, prefix)) return std::string(*s);
    return std::nullopt;
  }
  switch (nameClass) {
    case AddressClass::Number:
    case AddressClass::TextNumber: return std::string(preferSms ? "SMS" : "FAXG3");
    case AddressClass::VoiceNumber: return std::string("VOICE");
    default: return std::nullopt;
  }
}

std::optional<std::string> ProposeServiceForContact(
    std::string_view typedService, std::string_view preferred,
    const std::function<bool(std::string_view key)>& hasValue) {
  if (typedService.empty() || !EntrySyntaxStartsNoCase(preferred, typedService)) {
    if (preferred.empty()) return std::nullopt;
    return std::string(preferred);
  }
  // The order decides between keys with the same beginning, and hasValue is asked only about keys
  // that begin with the typed text.
  for (std::string_view key : {"SMTP", "EFT", "SMS", "FAXG3", "FAXG4", "VOICE", "PRIVTEL", "GSM"})
    if (EntrySyntaxStartsNoCase(key, typedService) && hasValue(key)) return std::string(key);
  return std::nullopt;
}

std::string_view GroupServiceName(bool isDistributionList, bool isPrivate) {
  if (isDistributionList) return "LIST";
  return isPrivate ? "PGRP" : "GRP";
}

std::optional<std::string> PreferredPhoneService(
    const std::function<bool(std::string_view key)>& hasValue) {
  for (std::string_view key : {"PHONE", "GSM", "PRIVTEL", "VOICE"})
    if (hasValue(key)) return std::string(key);
  return std::nullopt;
}

// The range is half open and includes the closing semicolon but not the blanks before the name. In
// "Ann; Bob;" position 3 gives 0 to 4, and position 4, the blank, gives 5 to 9, so the start can
// lie after the position asked for.
EntryBounds GetEntryBounds(std::string_view line, int position) {
  const int length = EntrySyntaxLength(line);
  // With length 0 the upper bound of the clamp below would be -1, under its lower bound, which
  // std::clamp does not allow.
  if (length == 0) return {};
  int p = std::clamp(position, 0, length - 1);
  if (line[p] == ';' && p > 0) --p;  // a semicolon belongs to the entry it closes
  int start = p;
  while (start > 0 && line[start - 1] != ';') --start;
  while (start < length && line[start] == ' ') ++start;
  int end = start;
  while (end < length && line[end] != ';') ++end;
  if (end < length) ++end;
  return {start, end};
}

// For "Ann [SMS];" at position 2 the semicolon is at 9, the service runs from 5 up to the bracket
// at 8, the name is "Ann" with its last character at 2, and the prefix is "An".
std::optional<EntryData> GetAddressData(std::string_view line, int position) {
  EntryData d;
  d.bounds = GetEntryBounds(line, position);
  const int start = d.bounds.start;
  const int end = d.bounds.end;
  if (position < start || start >= end) return std::nullopt;

  int stop = end;  // the semicolon or the end of the line
  if (end > start && line[end - 1] == ';') {
    d.semicolon = end - 1;
    stop = end - 1;
  }
  int bracket = -1;
  for (int i = start; i < stop; ++i)
    if (line[i] == '[') { bracket = i; break; }
  int nameEnd = bracket >= 0 ? bracket : stop;
  // In "Ann; [SMS]" the entry starts at its bracket, and the blank before it belongs to the
  // separator. Without the test against start, nameEnd would fall below start and the negative
  // length would turn into a huge count for substr.
  if (bracket > start && line[bracket - 1] == ' ') --nameEnd;  // the one blank before "["
  if (bracket >= 0) {
    d.serviceStart = bracket + 1;
    for (int i = bracket + 1; i < stop; ++i)
      if (line[i] == ']') { d.serviceEnd = i; break; }
    if (d.serviceEnd >= 0)
      d.service = std::string(line.substr(d.serviceStart, d.serviceEnd - d.serviceStart));
  }
  d.name = std::string(line.substr(start, std::min(nameEnd - start, 511)));
  d.nameLast = nameEnd > start ? nameEnd - 1 : -1;
  int prefixEnd = std::min(position, end);
  d.prefix = std::string(line.substr(start, std::min(prefixEnd - start, 63)));
  return d;
}

std::vector<EntryData> ParseEntries(std::string_view line) {
  std::vector<EntryData> out;
  const int length = EntrySyntaxLength(line);
  int position = 0;
  while (position < length) {
    auto bounds = GetEntryBounds(line, position);
    // Blanks at the end of the line put the start at its length. A range that does not reach past
    // position would come up again for ever.
    if (bounds.start >= length || bounds.end <= position) break;
    // The start is passed rather than position, which may be on a blank that GetAddressData
    // refuses. An entry with a service but no name is dropped.
    if (auto d = GetAddressData(line, bounds.start); d && !d->name.empty()) out.push_back(*d);
    position = bounds.end;
  }
  return out;
}

std::vector<std::string> GetEntries(std::string_view line) {
  std::vector<std::string> out;
  for (const auto& d : ParseEntries(line))
    out.push_back(d.service.empty() ? d.name : d.name + " [" + d.service + "]");
  return out;
}

std::string FormatEntry(std::string_view name, std::string_view service) {
  std::string s(name);
  if (!service.empty()) {
    s += " [";
    s += service;
    s += ']';
  }
  s += ';';
  return s;
}

// A negative direction takes the character before the caret, otherwise the one at the caret
// counts. In "Ann; Bob;" with the caret at 9 and direction -1 the anchor is 8 and the result is 5
// to 9, without the blank after the first semicolon.
std::optional<std::pair<int, int>> UnderlinedEntryRange(
    std::string_view line, int caret, int direction,
    const std::function<bool(int position)>& underlined) {
  const int length = EntrySyntaxLength(line);
  int anchor = direction < 0 ? caret - 1 : caret;
  if (anchor < 0 || anchor >= length || !underlined(anchor)) return std::nullopt;
  // Right after a semicolon, Backspace removes the entry that semicolon closes.
  int left = anchor;
  if (line[left] == ';') --left;
  while (left >= 0 && line[left] != ';') --left;
  int first = 0;
  if (left >= 0) {
    first = left + 1;
    if (first < length && line[first] == ' ') ++first;
  }
  int last = anchor;
  while (last < length && line[last] != ';') ++last;
  int second = last < length ? last + 1 : length;
  return std::make_pair(first, second);
}

std::string DialableCharacters(std::string_view line) {
  std::string out;
  // The limit counts the characters read, not those kept: "+49 (30) 12" gives "+493012".
  auto head = line.substr(0, std::min<std::size_t>(line.size(), 30));
  for (char c : head) {
    if (c == ';') break;
    if ((c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+') out += c;
  }
  return out;
}

// Returns the new start of the entry, which replaces the caller's own. With "Ann;", three blanks
// and "Bob", entryStart 7 becomes 5 and one blank is left.
int TidyBlanksBefore(std::string& line, int entryStart) {
  const int length = EntrySyntaxLength(line);
  if (entryStart <= 0 || entryStart > length) return entryStart;
  int i = entryStart - 1;
  while (i >= 1 && line[i] == ' ') --i;
  if (line[i] == ';') {
    int blanks = entryStart - i - 1;
    if (blanks > 1) {
      line.erase(static_cast<std::size_t>(i + 2), static_cast<std::size_t>(blanks - 1));
      return i + 2;
    }
  } else if (i == 0 && line[0] == ' ' && entryStart >= 3) {
    line.erase(0, static_cast<std::size_t>(entryStart));
    return 0;
  }
  return entryStart;
}

bool AcceptsObjectList(const std::vector<int>& kinds, bool realDrop) {
  auto contact = [](int k) { return k == kObjectKindContact || k == kObjectKindPrivateContact; };
  if (kinds.empty()) return false;
  if (!realDrop) return contact(kinds.front());
  return std::all_of(kinds.begin(), kinds.end(), contact);
}

JoinedAddresses JoinDroppedAddresses(const std::vector<std::string>& texts, std::size_t limit) {
  JoinedAddresses out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    std::size_t added = (out.text.empty() ? 0 : 2) + t.size();
    // A text that does not fit is skipped, and a shorter one after it may still go in. With limit
    // 10, texts of 4, 6 and 2 characters need 4, then 12, then 8: the first and third are taken,
    // and taken holds 0 and 2.
    if (out.text.size() + added > limit) {
      out.allFit = false;
      continue;
    }
    if (!out.text.empty()) out.text += "; ";
    out.text += t;
    out.taken.push_back(i);
  }
  return out;
}

bool PasteRefused(int lineLength, std::string_view pasted) {
  // A line that would reach kMaxPastedLine exactly is refused too.
  return lineLength + static_cast<int>(pasted.size()) >= kMaxPastedLine;
}

}  // namespace veldra::addressing
