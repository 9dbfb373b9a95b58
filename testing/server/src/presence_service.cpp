/*
 * Plays the presence side of the server: it answers four transaction verbs, remembers who watches
 * whom and where each user logged in, and pushes presence texts to those addresses. Handle fills
 * the watcher and user maps from incoming queries; the Push methods read them and send through the
 * server given to Serve, which has to be called first. Run drives the pushes from one-line text
 * commands. lock_ guards the maps and is released before sending.
 */
#include "testing_server/presence_service.h"

#include <sstream>

namespace testing_server {

namespace {

// The value of NAME= in a presence text: quoted up to the next quote, else up to a blank.
std::optional<std::string> PresenceClause(const std::string& query, const std::string& name) {
  // The leading blank keeps COMMENT from matching inside PRIV_COMMENT. It also means that a clause
  // at the very start of the text is not found.
  const std::string key = " " + name + "=";
  const std::size_t at = query.find(key);
  if (at == std::string::npos) return std::nullopt;
  std::size_t start = at + key.size();
  if (start < query.size() && query[start] == '"') {
    const std::size_t close = query.find('"', start + 1);
    // Without a closing quote the value runs to the end of the text.
    return query.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  }
  const std::size_t end = query.find(' ', start);
  return query.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool PresenceFlag(const std::string& query, const std::string& name) {
  // The added blank lets a flag that is the last word match too, as in "... OFF".
  const std::string padded = query + " ";
  return padded.find(" " + name + " ") != std::string::npos;
}

}  // namespace

// The handlers capture this, so the service has to live as long as the server may call them.
void PresenceService::Serve(MessagingServer& server) {
  server_ = &server;
  for (const char* verb : {"MONITORPRESENCE", "PRESENCE-SETLOGIN", "PRESENCE-PROPERTIES", "PRESENCE-NOTIFY"})
    server.SetTransactionHandler(verb, [this](const TransactionRequest& r) { return Handle(r); });
}

// The verb is looked up exactly as requests carry it, so its case matters here.
void PresenceService::SetStatus(const std::string& verb, int status) {
  std::lock_guard g(lock_);
  statuses_[verb] = status;
}

std::optional<PresenceService::User> PresenceService::FindUser(const std::string& user) const {
  std::lock_guard g(lock_);
  const auto it = users_.find(user);
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> PresenceService::Watchers(const std::string& user) const {
  std::lock_guard g(lock_);
  std::vector<std::string> out;
  const auto it = watchers_.find(user);
  if (it != watchers_.end())
    for (const auto& w : it->second) out.push_back(w.first);
  return out;
}

std::vector<std::string> PresenceService::Requests() const {
  std::lock_guard g(lock_);
  return requests_;
}

// Every query is recorded, even one that lacks the needed clauses and so changes nothing; the
// status in the answer does not depend on that.
TransactionReply PresenceService::Handle(const TransactionRequest& r) {
  std::lock_guard g(lock_);
  requests_.push_back(r.query);
  const std::string user = PresenceClause(r.query, "USERID").value_or("");
  const std::string reply = PresenceClause(r.query, "REPLY").value_or("");
  if (r.verb == "MONITORPRESENCE" && !user.empty() && !reply.empty()) {
    // A watcher is the pair of reply address and session, so one address on two sessions counts
    // twice, while repeating a request adds nothing.
    if (PresenceFlag(r.query, "OFF"))
      watchers_[user].erase({reply, r.session});
    else
      watchers_[user].insert({reply, r.session});
  } else if (r.verb == "PRESENCE-SETLOGIN" && !user.empty()) {
    User& u = users_[user];
    u.login_state = PresenceClause(r.query, "LOGINSTATE").value_or("LOGOUT");
    u.login_states.push_back(u.login_state);
    u.login_address = reply;
    u.session = r.session;
  } else if (r.verb == "PRESENCE-PROPERTIES" && !user.empty()) {
    // Only properties named in the query are overwritten; the others keep their earlier values.
    for (const char* name : {"BUSY", "COMMENT", "PRIV_COMMENT", "LOCATION", "PHONENR", "DIVERSION", "STATE_SEL",
                             "STATE_CAL", "MOBILE-LOCATION", "MOBILE-LOCATION-PROFILE"})
      if (auto value = PresenceClause(r.query, name)) users_[user].properties[name] = *value;
  }
  TransactionReply answer;
  const auto it = statuses_.find(r.verb);
  // A verb without a set status gets 1. A status of 0 is answered as 0, while -1 gives answer
  // false and status 0.
  const int status = it == statuses_.end() ? 1 : it->second;
  answer.answer = status >= 0;
  answer.status = status < 0 ? 0 : static_cast<std::uint32_t>(status);
  answer.query = r.query;
  return answer;
}

bool PresenceService::SendTo(std::uint32_t session, const std::string& address, const std::string& text) {
  if (!server_ || address.empty()) return false;
  return server_->Send(session,
                       TransactionMessage("ZVK:" + server_->options().system_name + "/PRESENCE", address, text));
}

// Returns how many watchers the text could be sent to. The targets are copied so that sending,
// which may block, does not keep Handle waiting for lock_.
int PresenceService::PushStatus(const std::string& user, const std::string& cause, const std::string& clauses) {
  std::set<std::pair<std::string, std::uint32_t>> targets;
  {
    std::lock_guard g(lock_);
    const auto it = watchers_.find(user);
    if (it != watchers_.end()) targets = it->second;
  }
  std::string text = "PRESENCESTATUS USERID=\"" + user + "\" CAUSE=" + cause;
  if (!clauses.empty()) text += " " + clauses;
  int reached = 0;
  for (const auto& [address, session] : targets) reached += SendTo(session, address, text) ? 1 : 0;
  return reached;
}

// Uses the address and session of the user's latest PRESENCE-SETLOGIN. If that had no REPLY clause
// the address is empty and SendTo returns false.
bool PresenceService::PushText(const std::string& user, const std::string& text) {
  std::string address;
  std::uint32_t session = 0;
  {
    std::lock_guard g(lock_);
    const auto it = users_.find(user);
    if (it == users_.end()) return false;
    address = it->second.login_address;
    session = it->second.session;
  }
  return SendTo(session, address, text);
}

bool PresenceService::PushRelogin(const std::string& user) { return PushText(user, "PRESENCESTATUS RELOGIN"); }

bool PresenceService::PushNotification(const std::string& to, const std::string& watched, const std::string& state,
                                       bool gui) {
  return PushText(to, "PRESENCE-NOTIFICATION USERID=\"" + to + "\" WATCHES=\"" + watched + "\" LOGINSTATE=" + state +
                          (gui ? " GUI" : ""));
}

bool PresenceService::Run(const std::string& line) {
  std::istringstream in(line);
  std::string command, first;
  in >> command >> first;
  // Every command needs a second word: the user, or the verb for fail.
  if (first.empty()) return false;
  std::string rest;
  // Skips the blanks before the rest but keeps those inside it, so the text for send arrives as
  // typed.
  std::getline(in >> std::ws, rest);
  if (command == "status") {
    std::istringstream r(rest);
    std::string cause, clauses;
    r >> cause;
    std::getline(r >> std::ws, clauses);
    // Also false when the status was well formed but no watcher was reached.
    return !cause.empty() && PushStatus(first, cause, clauses) > 0;
  }
  if (command == "dead") return PushStatus(first, "DEAD") > 0;
  if (command == "relogin") return PushRelogin(first);
  if (command == "send") return !rest.empty() && PushText(first, rest);
  if (command == "notify") {
    std::istringstream r(rest);
    std::string watched, state, gui;
    r >> watched >> state >> gui;
    // The third word is optional, and only "gui" adds the GUI flag.
    return !state.empty() && PushNotification(first, watched, state, gui == "gui");
  }
  if (command == "fail") {
    try {
      // stoi throws when the rest is empty, no number or out of range, which makes the command
      // fail. "fail PRESENCE-NOTIFY -1" sets a status of -1 for that verb.
      SetStatus(first, std::stoi(rest));
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace testing_server
