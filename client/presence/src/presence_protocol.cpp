/*
 * Builds the text of presence requests: a verb followed by NAME=value clauses, quoted or bare. The
 * request builders put each caller-supplied string through one of two validity checks before
 * returning, so a value cannot end its clause early or start another. A string that fails raises
 * Vo::Exception and the caller gets no text. Nothing is sent or stored here.
 */
#include "client_presence/presence_protocol.h"

#include "foundation/exception.h"
#include "foundation/string.h"

namespace {

[[noreturn]] void ThrowBadPresenceValue(const std::string& clause) {
  throw Vo::Exception(Vo::String(("Presence value of " + clause + " cannot be sent").c_str()));
}

std::string QuotedPresenceClause(const std::string& name, const std::string& value) {
  if (!IsValidQuotedPresenceValue(value)) ThrowBadPresenceValue(name);
  return name + "=\"" + value + "\"";
}

std::string UnquotedPresenceClause(const std::string& name, const std::string& value) {
  if (!IsValidUnquotedPresenceValue(value)) ThrowBadPresenceValue(name);
  return name + "=" + value;
}

}  // namespace

std::string PresenceAddress(const std::string& name) { return "ZVK:PRESENCE/" + name; }

// Blanks and empty text pass, because the quotes delimit the value. A quote would close the clause
// early, and a line break would split the request.
bool IsValidQuotedPresenceValue(const std::string& value) {
  return value.find_first_of("\"\r\n") == std::string::npos;
}

bool IsValidUnquotedPresenceValue(const std::string& value) {
  // The unsigned type matters: as signed char, bytes from 0x80 up would be negative and fail the
  // test against 0x20. Empty text passes.
  for (const unsigned char c : value)
    if (c <= 0x20 || c == 0x7F || c == '=' || c == '"') return false;
  return true;
}

std::string PresenceSetLoginText(const std::string& user, int state, const std::string& reply, std::uint16_t language) {
  std::string text = "PRESENCE-SETLOGIN " + QuotedPresenceClause("USERID", user) + " LOGINSTATE=" +
                     LoginStateText(state) + " " + UnquotedPresenceClause("REPLY", reply);
  // Only a login carries the language and version; for other states the text ends after REPLY.
  if (state == kLoginOn) text += " LANGUAGE=" + std::to_string(language) + " VERSION=2";
  return text;
}

std::string PresencePropertyText(const std::string& user, const std::string& name, const std::string& value) {
  // The name stands bare before the equals sign, so it must meet the unquoted rule;
  // QuotedPresenceClause checks the value alone.
  if (!IsValidUnquotedPresenceValue(name)) ThrowBadPresenceValue("a property name");
  return "PRESENCE-PROPERTIES " + QuotedPresenceClause("USERID", user) + " " + QuotedPresenceClause(name, value);
}

std::string PresenceMobileLocationText(const std::string& user, const std::string& location,
                                       const std::string& profile) {
  return "PRESENCE-PROPERTIES " + QuotedPresenceClause("USERID", user) + " " +
         QuotedPresenceClause("MOBILE-LOCATION", location) + " " +
         UnquotedPresenceClause("MOBILE-LOCATION-PROFILE", profile);
}

std::string PresenceStateText(const std::string& user, int kind, const std::string& state_text) {
  // Kind 1 writes STATE_CAL; any other kind, 2 included, writes STATE_SEL.
  return "PRESENCE-PROPERTIES " + QuotedPresenceClause("USERID", user) + " " +
         QuotedPresenceClause(kind == 1 ? "STATE_CAL" : "STATE_SEL", state_text);
}

std::string PresenceNotifyText(const UserPresenceInfo& request, bool remove, const std::string& reply) {
  // ToText joins these fields unchecked, so they must pass here first. Empty phone numbers pass,
  // and ToText leaves their clauses out.
  if (!IsValidQuotedPresenceValue(request.user_id)) ThrowBadPresenceValue("USERID");
  if (!IsValidQuotedPresenceValue(request.watches)) ThrowBadPresenceValue("WATCHES");
  if (!IsValidUnquotedPresenceValue(request.phone1)) ThrowBadPresenceValue("PHONE1");
  if (!IsValidUnquotedPresenceValue(request.phone2)) ThrowBadPresenceValue("PHONE2");
  std::string text = "PRESENCE-NOTIFY " + request.ToText();
  if (remove) text += " REMOVE";
  return text + " " + UnquotedPresenceClause("REPLY", reply);
}

std::string PresenceMonitorText(const std::string& user, const std::string& reply, bool on) {
  std::string text = "MONITORPRESENCE " + QuotedPresenceClause("USERID", user) + " " + UnquotedPresenceClause("REPLY", reply);
  if (!on) text += " OFF";
  return text;
}
