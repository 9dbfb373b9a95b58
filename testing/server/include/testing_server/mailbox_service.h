// The far side of a user's mailbox: documents put into it (each a journal entry of the user,
// kept for fetches by mid, and, when asked, pushed to the user's sessions at once) and the
// recipients' read reports on the jobs the server took.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "testing_server/messaging_server.h"

namespace testing_server {

class MailboxService {
 public:
  // Answers fetches of the documents put here; other fetches go to the handler the server had.
  // The service must outlive the server's sessions.
  void Serve(MessagingServer& server);

  // Puts a document into its user's mailbox: its record joins the server's journal records and
  // its content is kept for fetches. With `push` it is also delivered to the sessions the user is
  // logged in on. The mid; 0 when a push found no session (nothing is kept then).
  std::uint32_t Put(const Document& document, bool push);
  // How many fetches of the mid the server has answered from the mailbox.
  int Fetches(std::uint32_t mid) const;

  // A read report (success code 3, "Read by <recipient>") on a job, from its recipient, to where
  // the job came from. False for an unknown mid or a closed session.
  bool SendReadReport(std::uint32_t mid);

 private:
  struct Kept {
    t_send record;
    std::string content;
    int fetches = 0;
  };
  MessagingServer* server_ = nullptr;
  mutable std::mutex lock_;
  std::map<std::uint32_t, Kept> kept_;
};

}  // namespace testing_server
