// Plain forms of the session steps that the user-database step, the delivery route and the
// constructor call but that belong to the login sequence, the polling and the box reading: the
// presence login, the correl and correlsys requests, the poll intervals and the old-box readers.
// They are weak definitions: the files of those steps define the full forms, which take their
// place at link time.
#include "client_framework/veldra_events.h"
#include "client_options/options.h"
#include "client_session/connection.h"
#include "connection_state.h"
#include "cutil/trace_hook.h"
#include "tpxclient/tpx_dbsync.h"
#include "win32/winuser.h"

#define CONNECTION_STEP_DEFAULT __attribute__((weak))

namespace {

// Sends a kind-1 request for a correlation database; its flag is 0 while the answer is out, 1 when
// no request could be sent.
void StepDefaultSync(SyncDb db, const std::string& name, const char* line) {
  std::atomic<std::int32_t>& flag = SyncFlag(db);
  flag = 0;
  if (!name.empty() && APL_DbSyncSend(1, name.c_str()) == 1) {
    CUtil_Trace(session_detail::kSessionTrace, nullptr, line, name.c_str(), static_cast<int>(flag.load()));
    if (HWND window = session_detail::MainWindow()) PostMessageW(window, WM_COMMAND, 38002, 0);
  } else {
    flag = 1;
  }
}

std::int32_t StepDefaultRate(const Connection& session, bool inbox) {
  const DWORD rate = session.Options().m_ServerPollRate;
  std::int32_t inboxSeconds = 120;
  std::int32_t syncSeconds = 480;
  switch (rate) {
    case 0: inboxSeconds = 40, syncSeconds = 40; break;
    case 1: inboxSeconds = 60, syncSeconds = 60; break;
    case 2: inboxSeconds = 90, syncSeconds = 120; break;
    case 4: inboxSeconds = 240, syncSeconds = 720; break;
    default: break;
  }
  if (session.idleSeconds > 600 && rate > 2) {
    inboxSeconds *= 2;
    syncSeconds *= 3;
  }
  return inbox ? inboxSeconds : syncSeconds;
}

}  // namespace

CONNECTION_STEP_DEFAULT void Connection::PresenceLogin() {
  CUtil_Trace(session_detail::kSessionTrace, nullptr, "Presence login start");
  CUtil_Trace(session_detail::kSessionTrace, nullptr, "Presence login end");
}

CONNECTION_STEP_DEFAULT void Connection::OnPresenceChanged(ClientUserPresence*) {}

CONNECTION_STEP_DEFAULT void Connection::SyncCorrel() {
  StepDefaultSync(SyncDb::Correl, Correl(), "Syncing correl %.0s%d");
}

CONNECTION_STEP_DEFAULT void Connection::SyncCorrelSys() {
  StepDefaultSync(SyncDb::CorrelSys, CorrelSys(), "Syncing correlsys (%s) %d");
}

CONNECTION_STEP_DEFAULT std::int32_t Connection::GetInboxPollInterval() const { return StepDefaultRate(*this, true); }

CONNECTION_STEP_DEFAULT std::int32_t Connection::GetSyncPollInterval() const { return StepDefaultRate(*this, false); }

CONNECTION_STEP_DEFAULT unsigned Connection::GetInboxOld(void* connection) {
  static_cast<Connection*>(connection)->inboxOldThread.Clear();
  return 0;
}

CONNECTION_STEP_DEFAULT unsigned Connection::GetOutboxOld(void* connection) {
  static_cast<Connection*>(connection)->outboxOldThread.Clear();
  return 0;
}

#undef CONNECTION_STEP_DEFAULT
