#pragma once
// The addressing line: entries "name [SERVICE];" separated by one blank. All positions are
// character offsets into the line; -1 marks a position that does not exist.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldra::addressing {

// The service tables a service key is checked against.
enum class ServiceTable { Full, Numbers, Phone };

// The entries of a table in their order of preference.
const std::vector<std::string_view>& ServiceTableEntries(ServiceTable table);

// A service key without its value suffix: "PHONE.2" -> "PHONE" (cut at the last point).
std::string_view ServiceKeyBase(std::string_view service);

// The table spelling of the entry that matches `text` without regard to case; with a prefix
// length above 0 only that many characters are compared (the typed beginning of a service).
std::optional<std::string_view> FindService(ServiceTable table, std::string_view text,
                                            int prefixLength = 0);

// What the control knows when it checks a service.
struct ServiceContext {
  bool phoneMode = false;
  std::string contactSource;  // SOURCE value of the contact being completed; accepted as well
};

// The service check of an entry: the text cut at its last point is looked up in the phone-mode
// table (phone mode), the number services (numbersOnly) or the full table. Outside phone mode
// the contact's SOURCE value is accepted too. Returns the matching spelling.
std::optional<std::string> IsKnownService(std::string_view text, int prefixLength,
                                          bool numbersOnly, const ServiceContext& context);

// The kind of text typed as a name.
enum class AddressClass {
  ServerAddress = 0,  // "ZVK:system/user"
  Email = 1,
  Name = 2,
  Number = 3,
  VoiceNumber = 4,  // a number typed into a voice message
  TextNumber = 6,   // a number typed into a short text message
};

// The kind of message the control's frame composes (decides the class of a number).
enum class ComposeKind { Other, Voice, ShortText };

AddressClass ClassifyAddress(std::string_view name, ComposeKind compose = ComposeKind::Other);

// The service proposed for a name that no contact identified, while the user types between the
// brackets: with typed text the first number service that begins with it, else the first entry
// of the full table (phone mode: of the phone-mode table); without typed text by the class of
// the name: numbers get FAXG3 (SMS when SMS is preferred), voice numbers VOICE.
std::optional<std::string> ProposeServiceForUnknown(std::string_view typedService,
                                                    AddressClass nameClass, bool phoneMode,
                                                    bool preferSms);

// The service proposed for an identified contact while the user types between the brackets:
// its preferred service unless the typed text begins it, then the first of SMTP, EFT, SMS, FAXG3,
// FAXG4, VOICE, PRIVTEL, GSM that begins with the typed text and that the contact has a value for.
std::optional<std::string> ProposeServiceForContact(
    std::string_view typedService, std::string_view preferred,
    const std::function<bool(std::string_view key)>& hasValue);

// The service of a group entry.
std::string_view GroupServiceName(bool isDistributionList, bool isPrivate);

// In phone mode a contact's service is the first of PHONE, GSM, PRIVTEL and VOICE it has a
// value for.
std::optional<std::string> PreferredPhoneService(
    const std::function<bool(std::string_view key)>& hasValue);

struct EntryBounds {
  int start = 0;  // first non-blank character of the entry
  int end = 0;    // after the entry's semicolon, or the end of the line
};

// The entry around `position`; a position on a semicolon belongs to the entry it closes.
EntryBounds GetEntryBounds(std::string_view line, int position);

struct EntryData {
  EntryBounds bounds;
  std::string name;     // at most 511 characters
  std::string prefix;   // entry start up to the position, at most 63 characters
  std::string service;  // between the brackets; empty when the bracket is not closed
  int nameLast = -1;      // the name's last character
  int serviceStart = -1;  // first character after "["
  int serviceEnd = -1;    // the "]"
  int semicolon = -1;     // the entry's ";"
};

// The entry around `position` parsed; nothing when the position lies before the entry.
std::optional<EntryData> GetAddressData(std::string_view line, int position);

// The entries of the line with a name, in order.
std::vector<EntryData> ParseEntries(std::string_view line);

// One string per entry: "name [SERVICE]" with a service, else the name.
std::vector<std::string> GetEntries(std::string_view line);

// An entry as the control writes it: "name [SERVICE];" or "name;".
std::string FormatEntry(std::string_view name, std::string_view service);

// The range [first, second) a Backspace (direction -1) or Delete (+1) removes when it meets a
// resolved (underlined) entry: from after the preceding semicolon and its blank (or the start of
// the line) through the entry's own semicolon (or the end of the line). `underlined` tells the
// format of one character. Nothing when the character next to the caret is not underlined.
std::optional<std::pair<int, int>> UnderlinedEntryRange(
    std::string_view line, int caret, int direction,
    const std::function<bool(int position)>& underlined);

// The dialable characters (# * + 0-9) among the first 30 characters of the line, up to the
// first semicolon: the number of a line that names no contact.
std::string DialableCharacters(std::string_view line);

// The longest line the control accepts typed text into, and the length a paste may not reach.
inline constexpr int kMaxTypedLine = 4064;
inline constexpr int kMaxPastedLine = 4032;

// Whether pasting `pasted` into a line of `lineLength` characters is refused (with a beep).
bool PasteRefused(int lineLength, std::string_view pasted);

// After a completion is confirmed: the gap between the previous semicolon and the entry at
// `entryStart` shrinks to one blank; leading blanks before the first entry (from position 3 on)
// go. Only blanks are removed. Returns the entry's new start.
int TidyBlanksBefore(std::string& line, int entryStart);

// Object kinds of the "ObjectList" clipboard format that are contacts.
inline constexpr int kObjectKindContact = 46;
inline constexpr int kObjectKindPrivateContact = 47;

// Drop and paste acceptance of an "ObjectList": a mere query looks at the first object; a real
// drop takes the list only when every object is a contact.
bool AcceptsObjectList(const std::vector<int>& kinds, bool realDrop);

// The address texts of dropped contacts joined with "; ", as many as fit into `limit`
// characters; `allFit` is false when some were left out (the control then says so).
struct JoinedAddresses {
  std::string text;
  bool allFit = true;
  std::vector<std::size_t> taken;  // the indexes of the texts joined
};
JoinedAddresses JoinDroppedAddresses(const std::vector<std::string>& texts, std::size_t limit = 2048);

}  // namespace veldra::addressing
