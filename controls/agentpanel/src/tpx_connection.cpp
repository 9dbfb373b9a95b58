/*
 * Wraps the agent's session with the client service together with the directory and number lookups
 * around it. Start has to succeed before Login, which takes the client from state 1 to a session
 * and keeps the user, server node and reply address it got. User and group lookups and the
 * database sync use that server node, so they depend on an earlier Login. Attributes and
 * parameters that are read come back cut to a fixed length, and number conversions return their
 * input when the formatter throws.
 */
#include "agentpanel/tpx_connection.h"

#include <exception>
#include <utility>

namespace agentpanel {

namespace {

constexpr std::size_t kAgentFieldMax = 63;
constexpr const char* kAgentPhoneServices[] = {"VOICE", "PHONE", "PRIVTEL", "SMS", "GSM"};

// An absent value stays absent and is not turned into an empty text; a present one is cut to 63
// characters.
std::optional<std::string> AgentTrimmed(std::optional<std::string> v) {
  if (v) *v = AgentFieldValue(*v);
  return v;
}

}  // namespace

std::string AgentFieldValue(const std::string& value) { return value.substr(0, kAgentFieldMax); }

CTpx::CTpx(AgentServiceClient& client, AgentDirectory& directory, AgentNumberFormat& numbers,
           LogSink log)
    : client_(client), directory_(directory), numbers_(numbers), log_(std::move(log)) {}

// The state is read again after Logout, so a session that Logout brings down to state 1 is cleaned
// up as well.
CTpx::~CTpx() {
  Log("tpx destructor");
  if (client_.State() == 2) Logout();
  if (client_.State() == 1) client_.Cleanup();
}

void CTpx::Log(const std::string& text) const {
  if (log_) log_(text);
}

// A client already past state 0 is not started a second time; only started_ is set again, which
// Login checks.
int CTpx::Start(std::uint32_t message, const std::string& conversion_folder) {
  started_ = false;
  if (client_.State() == 0 && !client_.Startup(kAgentAppletName, message, conversion_folder))
    return kNotStarted;
  started_ = true;
  return kOk;
}

int CTpx::Login(const std::optional<std::string>& profile) {
  const int state = client_.State();
  if (state == 0 || !started_) {
    started_ = false;
    return kNotStarted;
  }
  // States other than 0 and 1 count as logged in: the call succeeds and a profile passed in is
  // ignored.
  if (state != 1) return kOk;
  bool silent = !prompt_;
  // A given profile forces a silent login whatever prompt_ says; without one, the stored profile_
  // is used again.
  if (profile) {
    profile_ = *profile;
    silent = true;
  }
  auto result = client_.Login(silent, profile_);
  if (!result) {
    client_.Cleanup();
    return kLoginFailed;
  }
  profile_ = result->profile;
  user_name_ = result->user;
  server_node_ = result->server;
  auto address = client_.ReplyAddress();
  // A session without a reply address is undone, logout before cleanup, and reported as a failure
  // of its own.
  if (!address || address->empty()) {
    client_.Logout();
    client_.Cleanup();
    return kNoAddress;
  }
  reply_address_ = *address;
  return kOk;
}

int CTpx::Logout() {
  Log("Logout");
  if (client_.State() == 2) {
    Log("tpx::logout");
    client_.Logout();
    user_name_.clear();
    profile_.clear();
  }
  return kOk;
}

bool CTpx::Send(const std::string& text, std::uint32_t context, const std::string& address) {
  if (client_.State() != 2) return false;
  Log("<<< send: " + text);
  return client_.TransactionSend(address, context, text);
}

std::optional<std::string> CTpx::ReadUserAttribute(const std::string& user,
                                                   const std::string& field) {
  return AgentTrimmed(directory_.ReadUserField(server_node_, user, field));
}

bool CTpx::WriteUserAttribute(const std::string& user, const std::string& field,
                              const std::string& value) {
  return directory_.WriteUserField(server_node_, user, field, value);
}

std::optional<std::string> CTpx::ReadGroupAttribute(const std::string& group,
                                                    const std::string& field) {
  return AgentTrimmed(directory_.ReadGroupField(server_node_, group, field));
}

std::optional<std::string> CTpx::ReadParameter(const std::string& cls, const std::string& value,
                                                const std::string& key) {
  return AgentTrimmed(directory_.ReadCorrelation(cls, value, key));
}

std::optional<std::string> CTpx::ReadServiceText(const std::string& key,
                                                 const std::string& language) {
  return AgentTrimmed(directory_.ReadCorrelation("SERVICE", key, language));
}

bool CTpx::HasPrivilege(const std::string& privilege) {
  return client_.State() == 2 && directory_.UserHasPrivilege(user_name_, privilege);
}

bool CTpx::StartDbSync() {
  // Cleared before the requests go out; AgentEventDispatch::OnDbSync sets it again once the notice
  // for the node arrives. The $SYSTEM request is sent only if the first one was accepted.
  db_synchronised_ = false;
  return client_.DbSyncSend(1, server_node_) && client_.DbSyncSend(1, server_node_ + "/$SYSTEM");
}

std::optional<std::string> CTpx::FindUserByNumber(const std::string& number) {
  // A number of 64 or more characters is refused, not cut, since a shortened number could match a
  // different user.
  if (number.size() > kAgentFieldMax) return std::nullopt;
  const std::string canonical = CanonicalNumber(number);
  // The first service with a match wins, so a VOICE entry takes precedence over an SMS entry with
  // the same number.
  for (const char* service : kAgentPhoneServices) {
    if (auto user = directory_.FindUserByField(server_node_, service, canonical)) return user;
  }
  return std::nullopt;
}

std::string CTpx::DisplayNumber(const std::string& stored) {
  try {
    return numbers_.Localize(stored);
  } catch (const std::exception&) {
    return stored;
  }
}

std::string CTpx::NormalizeNumber(const std::string& entered) {
  try {
    return numbers_.Normalize(entered);
  } catch (const std::exception&) {
    return entered;
  }
}

std::string CTpx::CanonicalNumber(const std::string& number) {
  try {
    return numbers_.Canonical(number);
  } catch (const std::exception&) {
    return number;
  }
}

}  // namespace agentpanel
