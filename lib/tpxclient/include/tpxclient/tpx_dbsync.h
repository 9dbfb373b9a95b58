// Database synchronisation: requests that the service provider bring a server database into its
// local store, and the notices of their progress (type 63) and completion (type 28), handed to
// the host through "APL_PrivDbSync" (callback mode) or queued with a posted message (code 3 for a
// completion, code 12 for progress; message mode). Also the journal-delete request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tpxclient/tpx_api.h"

namespace journal_delete {
inline constexpr std::size_t kHeadSize = 16;
inline constexpr std::uint16_t kMark = 0x1011;
inline constexpr std::uint16_t kRecordSize = 2024;
}  // namespace journal_delete

using DbSyncProc = int (*)(std::uint32_t type, const char* name);

int APL_DbSync(std::uint32_t type, const char* name, int wait);
int APL_DbSyncSend(std::uint32_t type, const char* name);
int APL_DbSyncCall(std::uint32_t type, const char* name);
int APL_DbSyncGet(std::uint32_t* type, char* name);
int APL_DbSyncGetEx(std::uint32_t* type, char* name, std::uint32_t* processed,
                    std::uint32_t* update_id, std::uint32_t* error);
int APL_DbSyncProgressGet(std::uint32_t* type, char* name, std::uint32_t* progress);

// The journal-delete request (type 7, "TPX:API" to "QEL:MTA", object tag 8): a new malloc'ed
// message, or null for no ids or a list too long for one message.
std::uint8_t* SmiBuildJournalDelete(std::uint16_t selector, std::uint16_t count,
                                    const std::uint32_t* mids);
// The selector when the request was handed to the provider, else 0.
std::uint16_t APL_JournalDelete(std::uint16_t selector, std::uint32_t mid);
std::uint16_t APL_JournalDeleteN(std::uint16_t selector, std::uint16_t count,
                                 const std::uint32_t* mids);

namespace tpx {

// The oldest completion / progress notice; name needs 64 bytes. Outputs may be null.
bool DbSyncGet(std::uint32_t* type, char* name, std::uint32_t* processed,
               std::uint32_t* update_id, std::uint32_t* error);
bool DbSyncProgressGet(std::uint32_t* type, char* name, std::uint32_t* progress);

bool AplOpenDbSyncInterface(HMODULE module, const MessageTarget& target);
void AplCloseDbSyncInterface();

}  // namespace tpx
