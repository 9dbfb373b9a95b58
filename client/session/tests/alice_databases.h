// The names of the test user alice's six databases (node TESTSRV, alias "ali").
#pragma once

#include <string>

#include "client_session/connection.h"

inline std::string AliceDatabaseName(SyncDb db) {
  switch (db) {
    case SyncDb::CorrelSys: return "TESTSRV/$SYSTEM";
    case SyncDb::CorrelPrivate: return "TESTSRV/ali";
    case SyncDb::Correl: return "TESTSRV";
    case SyncDb::CorrelPhone: return "TESTSRV/$CTIJOURNAL/ali";
    case SyncDb::Inbox:
    case SyncDb::Outbox: return "ZVK:TESTSRV/alice";
  }
  return {};
}
