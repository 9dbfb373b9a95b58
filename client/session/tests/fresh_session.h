// The process's session object outlives each test of this program: a test that uses it starts
// from what a login start leaves, and leaves that behind.
#pragma once

#include "client_session/connection.h"

struct FreshSession {
  FreshSession() { Reset(); }
  ~FreshSession() { Reset(); }
  FreshSession(const FreshSession&) = delete;
  FreshSession& operator=(const FreshSession&) = delete;

  // The login names follow the login again (a test may have set them), then what a login start
  // resets (a logout before leaves its mark until then), and the lists that a login fills: the
  // pending send jobs and the new-mail counters.
  static void Reset() {
    Connection& c = Connection::Instance();
    c.SetLoginNames("", "");
    c.ResetForLogin();
    c.Sequences().SetLoggingOut(false);
    for (const LOCALT_SEND& job : c.PendingSends()) c.RemovePendingSend(job.mid);
    c.SetNewMailCounters({});
  }
};
