// The user's delivery route: the directory's "PREFERRED" value kept in line with this PC (direct
// delivery over "TCPIP" or "SPX", else the mailbox), and the check after the first
// synchronisation, which also tells the user about a deputy taking the mail.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "client_options/options.h"
#include "client_session/connection.h"
#include "connection_state.h"
#include "cutil/trace_hook.h"
#include "dba/entries.h"
#include "dba/object_ops.h"
#include "directory/address_book.h"
#include "directory/dba_object.h"
#include "tpxclient/tpx_softwareupdate.h"
#include "win32/msgbox.h"

namespace {

bool DeliveryEqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string DeliveryUserValue(const std::string& user, const char* key) {
  std::string value;
  return directory::GetUserField(user.c_str(), key, value) ? value : std::string();
}

// The address under which this PC takes deliveries: the host name, or the host part of the own
// address; "" when there is none.
std::string DeliveryAddress(bool fromHostName, const std::string& ownAddress) {
  if (fromHostName) {
    char host[129] = {};
    if (gethostname(host, 128) == 0 && host[0]) return std::string(host) + ":8968";
  }
  std::string own = ownAddress.substr(0, 512);
  const std::size_t colon = own.rfind(':');
  if (colon != std::string::npos) own.resize(colon);
  const std::size_t slash = own.find('/');
  if (slash == std::string::npos) return {};
  return own.substr(slash + 1) + ":8968";
}

}  // namespace

// Writes the user's value when it differs, and then once more, so that the change is sent on.
void Connection::SetPreferred(const std::string& value) {
  const std::string user = UserName();
  if (DBA_CorrelSetEntryA("USER", user.c_str(), "PREFERRED", value.c_str()) > 0)
    DBA_CorrelWriteEntryA("USER", user.c_str(), "PREFERRED", value.c_str());
}

void Connection::SetPreferredDelivery(bool registerThisPc) {
  const std::string user = UserName();
  mailbox_.SetDirectDelivery(false);
  std::string previous;
  if (registerThisPc) {
    previous = DeliveryUserValue(user, "PREFERRED");
    std::string tcpip;
    std::string spx;
    const bool hasTcpip = directory::GetUserField(user.c_str(), "TCPIP", tcpip);
    if (!hasTcpip && directory::GetUserField(user.c_str(), "SPX", spx)) {
      SetPreferred("SPX");
      mailbox_.SetDirectDelivery(true);
    } else {
      const std::string address = DeliveryAddress(Options().m_TcpipFromHostname != 0, OwnAddress());
      if (!address.empty()) {
        directory::DbaObject object;
        // A failed write has shown the directory object's error report; an unchanged value is kept.
        if (object.Set(user, 0, false, false) && object.SetField("TCPIP", address) >= directory::kFieldUnchanged) {
          SetPreferred("TCPIP");
          mailbox_.SetDirectDelivery(true);
        }
      }
    }
  }
  if (!mailbox_.DirectDelivery()) {
    const std::string back = DeliveryUserValue(user, "PREV_PREFERRED");
    std::string field;
    if (!back.empty() && directory::GetUserField(user.c_str(), back.c_str(), field) &&
        !DeliveryEqualNoCase(back, "TCPIP"))
      SetPreferred(back);
    else
      SetPreferred("MAILBOX");
  } else if (!DeliveryEqualNoCase(previous, "STAND-IN") && !previous.empty()) {
    // An empty value would delete the remembered route rather than keep one.
    if (DBA_CorrelSetEntryA("USER", user.c_str(), "PREV_PREFERRED", previous.c_str()) > 0)
      DBA_CorrelWriteEntryA("USER", user.c_str(), "PREV_PREFERRED", previous.c_str());
  }
  sequences_.Counters().inboxPollMode = !mailbox_.DirectDelivery() && Options().m_AutomaticPollInbox ? 1 : 0;
  SyncCorrel();
}

void Connection::CheckPreferred() {
  sequences_.Counters().inboxCountdown = GetInboxPollInterval();
  sequences_.Counters().outboxCountdown = GetSyncPollInterval();
  sequences_.Counters().inboxBurstCount = 0;
  mailbox_.SetDirectDelivery(false);
  const std::string user = UserName();
  const std::string preferred = DeliveryUserValue(user, "PREFERRED");
  if (preferred == "STAND-IN") {
    const std::string deputy = DeliveryUserValue(user, "STAND-IN");
    if (!deputy.empty()) {
      std::string name = DeliveryUserValue(deputy, "NAME");
      if (name.empty()) name = deputy;
      char text[512];
      std::snprintf(text, sizeof text, session_detail::kTextDeputyReroute, name.c_str());
      session_detail::SessionMessage(text, "", MB_OK | MB_ICONWARNING);
    }
  } else if (preferred == "TCPIP") {
    SetPreferredDelivery(true);
  } else if (preferred == "SPX") {
    mailbox_.SetDirectDelivery(true);
  }
  const bool poll = Options().m_AutomaticPollInbox != 0;
  sequences_.Counters().inboxPollMode = !mailbox_.DirectDelivery() && poll ? 1 : 0;
  if (poll) tpx::softwareupdate::watch_own_package();
}
