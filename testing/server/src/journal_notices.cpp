/*
 * Adds the journal record before pushing the sync notice, so that a client reacting to the notice
 * can find it; a push that returns 0 makes the result 0, but the record is not taken back.
 */
#include "testing_server/journal_notices.h"

#include <utility>

namespace testing_server {

std::uint32_t AnnounceJournalChange(MessagingServer& server, t_send record, std::uint32_t session,
                                    const std::string& applet, std::uint32_t kind, const std::string& mailbox) {
  const std::uint32_t update = server.AddJournalRecord(std::move(record));
  return server.PushDbSync(session, applet, kind, mailbox) != 0 ? update : 0;
}

}  // namespace testing_server
