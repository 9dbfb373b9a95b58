// The database synchronisations a client's provider ran at the server, as the server saw them:
// one per series of paged reads, with the request kind and the database's name.
//
//   auto syncs = testing_server::WaitForDbSyncs(server, 6, 30s);   // six series seen, in order
//
// The presence login states a client set are `PresenceService::FindUser(user)->login_states`.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "testing_server/messaging_server.h"

namespace testing_server {

// One synchronisation series: kind 1 (a correlation database by name), 2 (the inbox) or 3 (the
// outbox, both by the mailbox address).
struct DbSyncSeen {
  std::uint32_t session = 0;
  std::uint32_t kind = 0;
  std::string name;

  bool operator==(const DbSyncSeen&) const = default;
};

// A received message as a synchronisation read: the series' first read or a later page; false
// for every other message (directory and journal reads by key included).
bool IsDbSyncRead(const Received& received, DbSyncSeen* seen = nullptr);
// The series received so far, in order (the later pages of a series are not repeated).
std::vector<DbSyncSeen> DbSyncsSeen(const MessagingServer& server);
// Waits until `count` series have been received; those received by then.
std::vector<DbSyncSeen> WaitForDbSyncs(MessagingServer& server, std::size_t count,
                                       std::chrono::milliseconds timeout);

}  // namespace testing_server
