// Directory access: the library's process-wide state (initialised, the server's system name, a
// log hook), the four request senders that carry read, write, delete and lock requests to the
// directory service "QNX:DBA" through the client library's synchronous call, and the read and
// write primitives on which every entry operation and cursor is built.
//
// No lock and no thread of its own: requests may come from any thread; the initialisation state
// is written only by the client library's login and logout.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "dba/correl.h"

// --- State, log hook ---------------------------------------------------------------------------

// Stores the system name and the option; already initialised: true, nothing changes. False
// (logged) for a null or empty name.
bool DBA_Init(const char* system_name, std::uint8_t option);
// True when the library was initialised; the system name stays.
bool DBA_Exit();
// Initialised; logs "DBA_Init not done before DBA_* calls" when not.
bool DBA_CheckInit();
const char* DBA_GetSystemName();
std::uint8_t DBA_GetInitOption();

using DBA_LogHookProc = int (*)(int level, int zero, const char* format, va_list args);
void DBA_SetLogHook(DBA_LogHookProc hook);
// Hands the line to the hook; 0 without one.
int DBA_Log(int level, int zero, const char* format, ...);

// --- Request senders ---------------------------------------------------------------------------

// Sends a read request body. The answer's tag-7 object is copied to the destination: a file
// object gives its 128-byte file name, a data object its data. An answer larger than
// `destination_size` is refused (false, length 0), never cut or overrun. `out_length` (optional)
// is set to 0 first and to the length copied on success. False when nothing was received.
bool DBA_Read(const void* request, std::size_t request_length, void* destination,
              std::size_t destination_size, std::uint32_t* out_length);
// The first 32-bit word of the answer's first object; 0 = not written.
std::uint32_t DBA_Write(const void* request, std::size_t request_length);
// The request's mask word on success; 0 when the call failed or the directory answered with
// status 2 (a listed record could not be processed).
std::uint16_t DBA_Delete(const void* request, std::size_t request_length);
// Passes the 76-byte lock record through; answer word as DBA_Write.
std::uint32_t DBA_Lock(const void* lock_record);
// Stamps the user address into the request's third address field and makes the call (default
// time-out). False without a user address (nothing sent) or when the call fails.
bool DBA_Send(void* request, void* answer);

namespace dba {
// What the calling thread's last read came to: a false result is either "nothing matched"
// (kAbsent: the directory answered with an empty record) or a failure (kFailed: not initialised,
// no user, transport, refused or malformed answer). Checks that must fail closed tell them apart.
enum class ReadOutcome { kFound, kAbsent, kFailed };
ReadOutcome LastReadOutcome();

// Replaces the call the senders use (tests); null restores the client library's.
using CallProc = bool (*)(const void* request, void* answer, std::uint32_t timeout_ms);
void SetCallForTesting(CallProc call);
}  // namespace dba

// --- Records and read primitives ---------------------------------------------------------------

// Reads one record in memory. For indexes 6, 7, 8 and 35 an empty domain in the key is replaced
// by the default domain of the key's class name. A record with a text field lacking its NUL is
// logged and refused. Not for kReadFile (use DBA_ReadRequestFile).
bool DBA_ReadRequest(std::uint16_t index, const void* key, std::uint16_t key_length,
                     std::uint16_t match_length, T_CORREL* answer, std::uint16_t flags,
                     std::uint16_t direction, std::uint16_t mask, std::uint16_t max_count);
// Reads into a result file; `file_name` (128 bytes) receives the local file's name.
bool DBA_ReadRequestFile(std::uint16_t index, const void* key, std::uint16_t key_length,
                         std::uint16_t match_length, char* file_name, std::uint16_t flags,
                         std::uint16_t direction, std::uint16_t mask, std::uint16_t max_count);
// The step read of the cursors: exact when the match covers the key, else the first record
// after (ascending) or before the key within the prefix.
bool DBA_SeekRecord(std::uint16_t index, const void* key, std::uint16_t key_length,
                    std::uint16_t match_length, T_CORREL* answer, bool ascending, std::uint16_t mask);
// The neighbour of the record in one of the orders 0-9; replaces the record on success.
bool DBA_NavigateRecord(int order, bool ascending, T_CORREL* record, std::uint16_t mask);
bool DBA_ReadById(std::uint32_t a_id, T_CORREL* answer, std::uint16_t mask);
bool DBA_ReadByIdA(std::uint32_t a_id, T_CORREL* answer, std::uint16_t mask);
// The record with that change number, or else the one with the next greater number.
bool DBA_ReadByUpdate(std::uint32_t update, T_CORREL* answer, std::uint16_t mask);
bool DBA_ReadByUpdateA(std::uint32_t update, T_CORREL* answer, std::uint16_t mask);

// Answer word of the write; 0 when a field is too long or the write failed. An empty domain
// gets the default domain of the record's class name.
std::uint32_t DBA_WriteRecord(const T_CORREL* record);
bool DBA_StoreRecord(const T_CORREL* record);
// Mask 0xFFFF (which would remove the records) is refused: 0, nothing sent. So are more ids
// than one request holds.
std::uint16_t DBA_DeleteRecord(std::uint16_t mask, std::uint32_t a_id);
std::uint16_t DBA_DeleteRecords(std::uint16_t mask, std::uint16_t count, const std::uint32_t* ids);

// Domain for a class name: the system name for "USER", "GROUP", "RUND" and "GLIST", the system
// name followed by "/$SYSTEM" for other classes, empty for an empty class name. `domain` holds
// 64 bytes.
void DBA_DefaultDomain(const char* class_name, char* domain);
// Every given text is shorter than its field (64, 16, 64, 16, 64).
bool DBA_CheckKeyLengths(const char* domain, const char* class_name, const char* class_value,
                         const char* key_name, const char* value);
bool DBA_CheckRecord(const T_CORREL* record);
