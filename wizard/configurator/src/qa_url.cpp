/*
 * Fills URL templates whose placeholders stand in braces, and keeps such a template in a store as
 * numbered chunks. SetTemplate and ReadDbObject hand the text to Parse, which splits it into
 * literal text and a list of places where values belong. Build then weaves the values of one call
 * or message into the literal and, in URL mode, encodes the result. The type picks the placeholder
 * table, the key prefix and the source of the values, and a placeholder's position in its table is
 * what links Parse to ValueOf. A marker byte carries finished escapes through the encoder.
 */
#include "configurator/qa_url.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "tpxclient/smi_date_hours.h"

namespace configurator {

namespace {

enum class QaForm { kInteger, kText, kTime };

struct QaPlaceholder {
  const char* name;
  std::uint32_t bit;
  QaForm form;
};

// Placeholder tables in table order; the position in a table is also the field of the values.
constexpr QaPlaceholder kQaCall[] = {
    {"{CALLID}", 0x1, QaForm::kInteger},        {"{ACDID}", 0x2, QaForm::kInteger},
    {"{GROUP}", 0x4, QaForm::kText},            {"{CALLERNAME}", 0x20, QaForm::kText},
    {"{CALLEDNAME}", 0x40, QaForm::kText},      {"{CALLER}", 0x8, QaForm::kText},
    {"{CALLED}", 0x10, QaForm::kText},          {"{WAITINGTIME}", 0x80, QaForm::kInteger},
    {"{AGENTNAME}", 0x100, QaForm::kText},      {"{AGENTID}", 0x200, QaForm::kText},
    {"{AGENTPHONE}", 0x400, QaForm::kText},     {"{AGENTUSERID}", 0x800, QaForm::kText},
    {"{SERVERNAME}", 0x1000, QaForm::kText}};
// {CAMPAIGN} takes bit 0x8 here, so the bits after it are twice those of the call table: {CALLER}
// is 0x10 instead of 0x8. A mask therefore means something only together with its type.
constexpr QaPlaceholder kQaCampaign[] = {
    {"{CALLID}", 0x1, QaForm::kInteger},        {"{ACDID}", 0x2, QaForm::kInteger},
    {"{GROUP}", 0x4, QaForm::kText},            {"{CAMPAIGN}", 0x8, QaForm::kText},
    {"{CALLERNAME}", 0x40, QaForm::kText},      {"{CALLEDNAME}", 0x80, QaForm::kText},
    {"{CALLER}", 0x10, QaForm::kText},          {"{CALLED}", 0x20, QaForm::kText},
    {"{WAITINGTIME}", 0x100, QaForm::kInteger}, {"{AGENTNAME}", 0x200, QaForm::kText},
    {"{AGENTID}", 0x400, QaForm::kText},        {"{AGENTPHONE}", 0x800, QaForm::kText},
    {"{AGENTUSERID}", 0x1000, QaForm::kText},   {"{SERVERNAME}", 0x2000, QaForm::kText}};
// The rows do not follow the bits: {AGENTUSERID} with 0x40 stands before {AGENTID} with 0x20.
// ValueOf goes by row, so a moved row needs its case moved too.
constexpr QaPlaceholder kQaMessage[] = {
    {"{MID}", 0x1, QaForm::kInteger},           {"{GROUP}", 0x2, QaForm::kText},
    {"{SERVICE}", 0x4, QaForm::kText},          {"{ORIGINATOR}", 0x8, QaForm::kText},
    {"{AGENTNAME}", 0x10, QaForm::kText},       {"{AGENTUSERID}", 0x40, QaForm::kText},
    {"{AGENTID}", 0x20, QaForm::kText},         {"{AGENTMID}", 0x80, QaForm::kInteger},
    {"{SERVERNAME}", 0x100, QaForm::kText},     {"{RCVTIME}", 0x200, QaForm::kTime}};

struct QaTable {
  const QaPlaceholder* rows;
  int count;
};

QaTable QaTableOf(int type) {
  switch (type) {
    case CQaUrl::kCall: return {kQaCall, static_cast<int>(std::size(kQaCall))};
    case CQaUrl::kMessage: return {kQaMessage, static_cast<int>(std::size(kQaMessage))};
    case CQaUrl::kCampaign: return {kQaCampaign, static_cast<int>(std::size(kQaCampaign))};
    default: return {nullptr, 0};
  }
}

const char* QaPrefixOf(int type) {
  switch (type) {
    case CQaUrl::kCall: return "URL";
    case CQaUrl::kMessage: return "URLMSG";
    case CQaUrl::kCampaign: return "URLCAMP";
    default: return nullptr;
  }
}

bool QaStartsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i) {
    if (at + i >= text.size()) return false;
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Most placeholder occurrences recorded in one template.
constexpr std::size_t kQaMaxOccurrences = 128;
// The marker byte that the encoder turns into "%".
constexpr char kQaPercentMarker = '\x01';

// A text value: the marker byte removed (it must not reach the encoder as a "%"), and in URL
// mode "&", "/" and "=" escaped with the marker.
std::string QaTextValue(const std::string& value, int mode) {
  std::string out;
  for (char c : value) {
    if (c == kQaPercentMarker) continue;
    // These separators pass the encoder unchanged because the template needs them, so a value has
    // to bring its own escapes. A&B becomes A, marker, 26, B here and A%26B after encoding; a
    // plain "%" would be turned into %25.
    if (mode == CQaUrl::kUrlEncoding && (c == '&' || c == '/' || c == '=')) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
      out += kQaPercentMarker;
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

bool QaEncodedByte(unsigned char b) {
  return (b >= 0x21 && b <= 0x25) || (b >= 0x27 && b <= 0x29) || b == 0x2B || b == 0x2C || b == 0x3B ||
         b == 0x3C || b == 0x3E || (b >= 0x5B && b <= 0x5E) || b == 0x60 || (b >= 0x7B && b <= 0x7E) || b >= 0x80;
}

}  // namespace

std::string QaUrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Has to come before the control test below, which would drop the marker as a byte under 0x20.
    if (c == kQaPercentMarker) {
      out += '%';
    } else if (b == ' ') {
      out += '+';
    } else if (b < 0x20 || b == 0x7F) {
      continue;
    } else if (QaEncodedByte(b)) {
      out += '%';
      // The high half comes first: "(" is 0x28 and gives %28. A UTF-8 character of several bytes
      // gets one escape per byte.
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// A type outside the range becomes kNone, with which reading, writing and setting a template
// return false and Build returns no value. Mode 0 stands for URL encoding.
CQaUrl::CQaUrl(std::uintptr_t context, int type, int mode)
    : context_(context), type_(type >= kCall && type <= kCampaign ? type : kNone), mode_(mode == 0 ? kUrlEncoding : mode) {}

bool CQaUrl::ReadDbEntry(const std::string&, const std::string&, const std::string&, std::string&) { return false; }
bool CQaUrl::WriteDbEntry(const std::string&, const std::string&, const std::string&, const std::string&) {
  return false;
}
bool CQaUrl::DeleteDbEntry(const std::string&, const std::string&, const std::string&) { return false; }

std::string CQaUrl::ChunkKey(int chunk) const { return std::string(QaPrefixOf(type_)) + std::to_string(chunk); }

void CQaUrl::Clear() {
  text_.clear();
  literal_.clear();
  occurrences_.clear();
  mask_ = 0;
}

bool CQaUrl::ReadDbObject(const std::string& group) {
  if (type_ == kNone) return false;
  Clear();
  std::string text;
  for (int i = 1; i <= kChunks; ++i) {
    std::string chunk;
    // The first chunk that cannot be read ends the text; if it is chunk 1, the template is empty
    // and the method still returns true.
    if (!ReadDbEntry("GROUPATTR", group, ChunkKey(i), chunk)) break;
    text += chunk.substr(0, kChunkLength);
  }
  return SetTemplate(text);
}

bool CQaUrl::WriteDbObject(const std::string& group) {
  if (type_ == kNone) return false;
  std::size_t at = 0;
  for (int i = 1; i <= kChunks; ++i) {
    if (at < text_.size()) {
      if (!WriteDbEntry("GROUPATTR", group, ChunkKey(i), text_.substr(at, kChunkLength))) return false;
      at += kChunkLength;
    } else {
      // A chunk left from a longer text would be appended to the shorter one by the next
      // ReadDbObject. The result is ignored, as the entry may not exist.
      DeleteDbEntry("GROUPATTR", group, ChunkKey(i));
    }
  }
  return true;
}

bool CQaUrl::DeleteDbObject(const std::string& group) {
  if (type_ == kNone) return false;
  Clear();
  for (int i = 1; i <= kChunks; ++i) DeleteDbEntry("GROUPATTR", group, ChunkKey(i));
  // Reset after the loop, since ChunkKey needs the prefix of the old type. From here on the object
  // refuses SetTemplate and ReadDbObject.
  type_ = kNone;
  return true;
}

bool CQaUrl::SetTemplate(const std::string& text) {
  if (type_ == kNone) return false;
  Clear();
  text_ = text;
  return Parse();
}

// For a call, "a={CALLID}&b={GROUP}" leaves the literal "a=&b=", the occurrences (0, 2) and (2, 5)
// as table row and literal offset, and the mask 0x5. A brace that opens no known name stays
// literal text.
bool CQaUrl::Parse() {
  const QaTable table = QaTableOf(type_);
  for (std::size_t at = 0; at < text_.size();) {
    int found = -1;
    if (text_[at] == '{') {
      // The closing brace is part of the name, so {CALLER} cannot match the start of {CALLERNAME}
      // and the order of the rows does not matter here.
      for (int i = 0; i < table.count && found < 0; ++i)
        if (QaStartsWithNoCase(text_, at, table.rows[i].name)) found = i;
    }
    if (found < 0) {
      if (text_[at] != kQaPercentMarker) literal_ += text_[at];  // the marker is the encoder's own
      ++at;
      continue;
    }
    mask_ |= table.rows[found].bit;
    // Past the limit a placeholder still sets its bit and leaves the literal, but Build puts no
    // value in its place.
    if (occurrences_.size() < kQaMaxOccurrences) occurrences_.push_back({found, literal_.size()});
    at += std::char_traits<char>::length(table.rows[found].name);
  }
  return true;
}

int CQaUrl::PlaceholderCount() const { return QaTableOf(type_).count; }

std::string CQaUrl::PlaceholderName(int index) const {
  const QaTable table = QaTableOf(type_);
  return index >= 0 && index < table.count ? table.rows[index].name : std::string();
}

std::uint32_t CQaUrl::PlaceholderBit(int index) const {
  const QaTable table = QaTableOf(type_);
  return index >= 0 && index < table.count ? table.rows[index].bit : 0;
}

std::string CQaUrl::NameByBit(std::uint32_t bit) const {
  const QaTable table = QaTableOf(type_);
  for (int i = 0; i < table.count; ++i)
    if (table.rows[i].bit == bit) return table.rows[i].name;
  return {};
}

// The cases follow the rows of the tables. Numbers skip QaTextValue because digits and a sign need
// no escape; without the matching values object the placeholder becomes empty text.
std::string CQaUrl::ValueOf(int index, const QaCallValues* call, const QaMessageValues* message,
                            const std::string& dateFormat) const {
  if (type_ == kMessage) {
    if (!message) return {};
    const QaMessageValues& m = *message;
    switch (index) {
      case 0: return std::to_string(m.mid);
      case 1: return QaTextValue(m.group, mode_);
      case 2: return QaTextValue(m.service, mode_);
      case 3: return QaTextValue(m.originator, mode_);
      case 4: return QaTextValue(m.agentName, mode_);
      case 5: return QaTextValue(m.agentUserId, mode_);
      case 6: return QaTextValue(m.agentId, mode_);
      case 7: return std::to_string(m.agentMid);
      case 8: return QaTextValue(m.serverName, mode_);
      default: {
        char buffer[128] = {};
        const std::string format = dateFormat.empty() ? "%#02Y%#02M%#02D%-#02h%#02m%#02s" : dateFormat;
        SmiDate_FormatTimeDefault(buffer, sizeof buffer, format.c_str(), m.receiveTime);
        return QaTextValue(buffer, mode_);
      }
    }
  }
  if (!call) return {};
  const QaCallValues& c = *call;
  // The campaign table has {CAMPAIGN} after {GROUP}; the rows after it are those of a call.
  if (type_ == kCampaign) {
    if (index == 3) return QaTextValue(c.campaign, mode_);
    // Row 4, {CALLERNAME}, becomes case 3 and row 13, {SERVERNAME}, becomes 12, the default.
    // {CAMPAIGN} has to be answered before this shift.
    if (index > 3) --index;
  }
  switch (index) {
    case 0: return std::to_string(c.callId);
    case 1: return std::to_string(c.acdId);
    case 2: return QaTextValue(c.group, mode_);
    case 3: return QaTextValue(c.callerName, mode_);
    case 4: return QaTextValue(c.calledName, mode_);
    case 5: return QaTextValue(c.caller, mode_);
    case 6: return QaTextValue(c.called, mode_);
    case 7: return std::to_string(c.waitingTime);
    case 8: return QaTextValue(c.agentName, mode_);
    case 9: return QaTextValue(c.agentId, mode_);
    case 10: return QaTextValue(c.agentPhone, mode_);
    case 11: return QaTextValue(c.agentUserId, mode_);
    default: return QaTextValue(c.serverName, mode_);
  }
}

std::optional<std::string> CQaUrl::Build(const QaCallValues* call, const QaMessageValues* message,
                                         const std::string& dateFormat) const {
  if (type_ == kNone || text_.empty()) return std::nullopt;
  std::string out;
  std::size_t from = 0;
  for (const Occurrence& o : occurrences_) {
    // Offsets were recorded in ascending order, so this is the literal between two values. With
    // call 7 and group A&B the example at Parse ends as "a=7&b=A%26B".
    out.append(literal_, from, o.at - from);
    from = o.at;
    out += ValueOf(o.index, call, message, dateFormat);
  }
  out.append(literal_, from, std::string::npos);
  if (mode_ != kUrlEncoding) {
    out.erase(std::remove(out.begin(), out.end(), kQaPercentMarker), out.end());
    return out;
  }
  return QaUrlEncode(out);
}

int CQaUrl::KindOfKey(const std::string& cls, const std::string& key) {
  if (cls != "GROUPATTR") return kNone;
  // Both longer prefixes begin with URL, so they are tested first; otherwise URLMSG1 would pass as
  // a call key.
  if (QaStartsWithNoCase(key, 0, "URLMSG")) return kMessage;
  if (QaStartsWithNoCase(key, 0, "URLCAMP")) return kCampaign;
  if (QaStartsWithNoCase(key, 0, "URL")) return kCall;
  return kNone;
}

}  // namespace configurator
