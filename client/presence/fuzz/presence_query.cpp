// Texts the presence service sends: any query handed to the presence client is answered or
// declined without crashing, and a status text leaves only field-list names in the properties.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_presence/presence_client.h"
#include "client_presence/presence_directory.h"
#include "client_shell/recording_transaction_handler.h"
#include "foundation/ref_holder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ClientUserPresence::SetMonitorSendPause(0);
  auto bottom = Vo::RefHolder<RecordingTransactionHandler>::Adopt(new RecordingTransactionHandler("ZVK:SYS/ALICE"));
  auto client = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(new ClientUserPresenceImpl(bottom.Get(), [](const std::string& user) { return user.size() < 20; }));
  const std::string query(reinterpret_cast<const char*>(data), size);
  client->HandleQuery(Transaction("ZVK:SYS/PRESENCE", "ZVK:SYS/ALICE", query));
  const Transaction t("s", "r", query);
  if (auto p = client->FindUserPresence(t.GetParameter("USERID"))) {
    for (const auto& [name, value] : p->GetProperties().Snapshot()) {
      bool listed = name == "LOGINSTATE" || name == "BUSY";
      for (const auto& f : StatusPresenceFieldList()) listed = listed || f.name == name;
      if (!listed) std::abort();
    }
  }
  client->Shutdown();
  return 0;
}
