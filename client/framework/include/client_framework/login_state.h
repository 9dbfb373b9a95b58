// The client's login record and login state, and the small helpers through which the client calls
// the client library with them: number conversion for the logged-on user, document sends, routes
// and reports, transactions, journal deletion and database synchronisation.
//
// The record and the state exist once per process. The password lives only in the record, in
// memory: it is never written to a file or a trace line, and it is zeroed at logout. Login and
// logout run on the user-interface thread; readers on other threads take the record's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "afxwin.h"
#include "foundation/smi_date.h"
#include "tpxclient/smi.h"
#include "tpxclient/tsend.h"

namespace client {

// The login record (284 bytes; all zero while not logged on). Texts are narrow and terminated.
struct LoginRecord {
  char profile[128];
  char server[16];
  char user[64];
  std::uint32_t passwordRemembered;
  char password[68];
  std::uint32_t canChangePassword;  // enables "C&hange Password..."
};
static_assert(sizeof(LoginRecord) == 284);

// The login state: 0 not logged on.
std::uint8_t LoginState();
bool IsLoginState(std::uint8_t value);
// With the state 0: the client library logs on silently with the named profile (empty: the
// default, else the only one), the record takes the profile's name, server, user and whether its
// password is stored; the state becomes 1 on success. Returns the new state; 0 without doing
// anything when already logged on.
int ClientLogin(const char* profile);
// When logged on: the client library logs out, the whole record is zeroed and the state becomes 0.
void ClientLogout();
// After a successful login dialog: the record as the dialog filled it, and the state 1.
void SetLoginRecord(const LoginRecord& record);
// The record of a login made by the login dialog: the texts cut to their fields, the password
// typed for it (null or empty: the stored one was used; one longer than the field is left out) in
// memory only, and whether the password may be changed from this client decided by the user name
// as for ClientLogin.
LoginRecord MakeLoginRecord(const std::string& profile, const std::string& server, const std::string& user,
                            bool remembered, const char* password);
// Overwrites memory that held a secret in a way the compiler keeps.
void WipeSecret(void* p, std::size_t n);

// The record (read on the user-interface thread; other threads use the copies below).
const LoginRecord& GetLoginRecord();
std::string GetLoginServer();
std::string GetLoginUser();
std::string GetLoginProfile();
bool GetPasswordRemembered();
bool CanChangePassword();
// Stores the flag and the password (after a password change); a text longer than the field is
// refused (false) rather than cut.
bool SetLoginPassword(int remembered, const char* password);

// Number conversion for the logged-on user through the application object (unchanged without one).
std::string LocalizeNumberForUser(const std::string& number);
std::string NormalizeNumberForUser(const std::string& number);
// False after the application object has told the user (a box owned by `owner`) that the number
// cannot be normalized; `field` names the field in that message when given.
bool ConvertNumberForUser(const std::string& number, HWND owner, std::string& normalized,
                          const char* field = nullptr);

// Further fields of a send or route record: the record field each one fills.
struct SendOptions {
  std::uint32_t flags = 0;           // 880: receipts (0x100 delivery ...), 0x1000000 no preferred address
  std::uint32_t options = 0;         // 876: option bits
  std::uint32_t extra = 0;           // 1684
  std::uint16_t attachmentKind = 0;  // 1356
  std::uint32_t word1332 = 0;        // 1332
  std::uint32_t word1344 = 0;        // 1344
};

// The two times a send may carry: when it is to go out (none: at once) and the end time (780).
struct SendTimes {
  SmiDate sendAt{};
  SmiDate end{};
};

// The longest file name a send goes out with: the record's field holds 127 characters, but the
// message's file object carries at most SMI_FILENAME_MAX (126); a longer name would leave it empty.
inline constexpr std::size_t kSendFileNameMax = SMI_FILENAME_MAX;

// A document send: a zeroed record with originator, recipient, file name, subject, format (0:
// from the file), priority (0: 5000), the file's size, the routing word (first word of the caller
// block), the times and the options, stamped with the current time. Refused (0, nothing sent)
// without originator or recipient, without a file name, with a name of more than 127 characters
// or when it names no existing file. `out`, when given, receives the record with its first word 0.
int SendDocument(const std::string& originator, const std::string& recipient, const std::string& file,
                 std::uint32_t format, const std::string& subject, std::uint32_t priority, const SendTimes* times,
                 std::uint32_t routingWord, t_send* out, const SendOptions& options = {});
// The same to every address of a list (at least one).
bool SendDocumentEx(const std::string& originator, const std::vector<std::string>& recipients,
                    const std::string& file, std::uint32_t format, const std::string& subject,
                    std::uint32_t priority, const SendTimes* times, std::uint32_t routingWord, t_send* out,
                    const SendOptions& options = {});
// Routes a stored document (`source`, its journal record) to a recipient: the source's id,
// format, size, attachment and forwarding texts, the given priority (0: the source's), the flags
// with 0x10 added. Refused without originator or recipient.
int RouteDocument(const std::string& originator, const std::string& recipient, const std::string& subject,
                  const SendTimes* times, const t_send& source, std::uint32_t routingWord, t_send* out,
                  std::uint32_t flags, std::uint32_t priority);
// Routes a record again: its addresses, subject, id, format, size, priority and flag words, with
// a new routing word.
int RerouteDocument(const t_send& record, std::uint32_t routingWord, t_send* out);
// A report on a message: its id, priority 5000, the status value as success code and the status
// text the library formats from `statusTextId`; the three words at 876/880/884 (SendReport) or
// in the report fields 1024/1028/1032 (SendReportEx). False when id, value or text id is 0.
bool SendReport(std::uint32_t mid, std::uint16_t statusValue, std::uint32_t statusTextId, std::uint32_t word1,
                std::uint32_t word2, std::uint32_t word3);
bool SendReportEx(std::uint32_t mid, std::uint16_t statusValue, std::uint32_t statusTextId, std::uint32_t word1,
                  std::uint32_t word2, std::uint32_t word3);

// Straight through to the client library; true when it accepted the call.
bool SendTransaction(const char* recipient, std::uint32_t id, const char* query, std::uint32_t dataKind,
                     const void* data, std::uint32_t length);
bool SendSimpleTransaction(const char* recipient, const char* query);
bool SendReportSimple(std::uint32_t mid, std::uint16_t successCode, std::uint32_t statusId, std::uint32_t options,
                      std::uint16_t secondsAgo, std::uint16_t lastValue);
bool SendDbSync(std::uint32_t databaseType, const char* name);
// The selector when the deletion was handed to the provider, else 0.
std::uint16_t DeleteJournalEntries(std::uint16_t selector, std::uint16_t count, const std::uint32_t* mids);

}  // namespace client
