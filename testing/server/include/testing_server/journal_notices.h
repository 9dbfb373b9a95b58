// A change of a user's journal as the server announces it to a client program: the record joins
// the journal with the next update id, and the program is sent the synchronisation of that box
// (progress notices, then the completion), so that its next read of the journal finds the change.
#pragma once

#include <cstdint>
#include <string>

#include "testing_server/messaging_server.h"

namespace testing_server {

// Adds the record and sends the notice of kind 2 (inbox) or 3 (outbox) for the mailbox address
// to `applet` on the session. The record's update id; 0 when the notice could not be sent (the
// record stays in the journal).
std::uint32_t AnnounceJournalChange(MessagingServer& server, t_send record, std::uint32_t session,
                                    const std::string& applet, std::uint32_t kind, const std::string& mailbox);

}  // namespace testing_server
