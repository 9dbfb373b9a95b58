// A presence peer for the test server: answers the client's presence requests (MONITORPRESENCE,
// PRESENCE-SETLOGIN, PRESENCE-PROPERTIES, PRESENCE-NOTIFY) with a scriptable status and the
// request's own text, keeps who watches whom and each user's login state and properties, and
// sends unsolicited PRESENCESTATUS (values, CAUSE DEAD, RELOGIN) and PRESENCE-NOTIFICATION texts.
//
//   testing_server::PresenceService presence;
//   presence.Serve(server);
//   presence.SetStatus("MONITORPRESENCE", 8);          // the next MONITORPRESENCE answers fail
//   presence.PushStatus("BOB", "STATUS", "LOGINSTATE=IDLE COMMENT=\"lunch\"");  // to BOB's watchers
//   presence.Run("dead BOB");                           // CAUSE=DEAD to BOB's watchers
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing_server/messaging_server.h"

namespace testing_server {

class PresenceService {
 public:
  struct User {
    std::string login_state = "LOGOUT";
    std::vector<std::string> login_states;  // every LOGINSTATE set, in order
    std::map<std::string, std::string> properties;
    std::string login_address;  // REPLY= of the user's last PRESENCE-SETLOGIN
    std::uint32_t session = 0;
  };

  // Installs the request handlers on the server; the service must outlive it.
  void Serve(MessagingServer& server);

  // The status requests of the verb are answered with (1 by default); a negative status leaves
  // them unanswered.
  void SetStatus(const std::string& verb, int status);
  std::optional<User> FindUser(const std::string& user) const;
  // The reply addresses monitoring the user.
  std::vector<std::string> Watchers(const std::string& user) const;
  // Every request text received, in order.
  std::vector<std::string> Requests() const;

  // "PRESENCESTATUS USERID="<user>" CAUSE=<cause>[ <clauses>]" to every watcher of the user;
  // the number of watchers it reached.
  int PushStatus(const std::string& user, const std::string& cause, const std::string& clauses = {});
  // "PRESENCESTATUS RELOGIN" to the user's login address.
  bool PushRelogin(const std::string& user);
  // "PRESENCE-NOTIFICATION USERID="<to>" WATCHES="<watched>" LOGINSTATE=<state>[ GUI]" to the
  // login address of `to`.
  bool PushNotification(const std::string& to, const std::string& watched, const std::string& state, bool gui);
  // Any text to the user's login address.
  bool PushText(const std::string& user, const std::string& text);

  // A script line: "status USER CAUSE [CLAUSES...]", "dead USER", "relogin USER",
  // "notify TO WATCHED STATE [gui]", "send USER TEXT...", "fail VERB STATUS".
  // False for a line it does not understand or a push that reached nobody.
  bool Run(const std::string& line);

 private:
  TransactionReply Handle(const TransactionRequest& r);
  bool SendTo(std::uint32_t session, const std::string& address, const std::string& text);

  MessagingServer* server_ = nullptr;
  mutable std::mutex lock_;
  std::map<std::string, int> statuses_;
  std::map<std::string, User> users_;
  std::map<std::string, std::set<std::pair<std::string, std::uint32_t>>> watchers_;  // user -> (address, session)
  std::vector<std::string> requests_;
};

}  // namespace testing_server
