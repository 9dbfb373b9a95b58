// The query texts the client sends to the presence service ("ZVK:PRESENCE/<user>"), byte for
// byte, and the reply statuses of the protocol.
//
// Nothing in these texts is escaped, so values that could end their clause early are refused
// before anything is sent: quoted values may not hold a double quote, CR or LF; unquoted values
// (phone numbers, profile, reply address, login-state words) may not hold a blank, "=", a double
// quote or a control character. A refused value raises Vo::Exception naming the clause.
#pragma once

#include <cstdint>
#include <string>

#include "client_presence/presence_records.h"

inline constexpr int kPresenceStatusSuccess = 1;
inline constexpr int kPresenceStatusNotHandled = 3;
inline constexpr int kPresenceStatusUnknownUser = 8;
inline constexpr int kPresenceStatusWrongVerb = 10;

// "ZVK:PRESENCE/" + name.
std::string PresenceAddress(const std::string& name);

bool IsValidQuotedPresenceValue(const std::string& value);
bool IsValidUnquotedPresenceValue(const std::string& value);

// PRESENCE-SETLOGIN USERID="u" LOGINSTATE=<word> REPLY=<addr>[ LANGUAGE=<n> VERSION=2 for LOGIN]
std::string PresenceSetLoginText(const std::string& user, int state, const std::string& reply, std::uint16_t language);
// PRESENCE-PROPERTIES USERID="u" <NAME>="<value>"
std::string PresencePropertyText(const std::string& user, const std::string& name, const std::string& value);
// PRESENCE-PROPERTIES USERID="u" MOBILE-LOCATION="<loc>" MOBILE-LOCATION-PROFILE=<profile>
std::string PresenceMobileLocationText(const std::string& user, const std::string& location,
                                       const std::string& profile);
// PRESENCE-PROPERTIES USERID="u" STATE_CAL="<text>" (kind 1) or STATE_SEL="<text>"
std::string PresenceStateText(const std::string& user, int kind, const std::string& state_text);
// PRESENCE-NOTIFY <request text>[ REMOVE] REPLY=<addr>
std::string PresenceNotifyText(const UserPresenceInfo& request, bool remove, const std::string& reply);
// MONITORPRESENCE USERID="u" REPLY=<addr>[ OFF]
std::string PresenceMonitorText(const std::string& user, const std::string& reply, bool on);
