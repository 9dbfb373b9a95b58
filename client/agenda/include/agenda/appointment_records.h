// The send and report records that carry appointments to the messaging server: a send record
// (t_send) with the appointment block (record kind 5933, start and end, the subject's
// continuation, status and appointment flags). Two routines send an appointment file, to the
// user's own mailbox or through a given connection; two send a report about a stored appointment
// (a status, or an update of subject and times that the agenda's save step uses). Each returns
// true when the client library accepted the record.
//
// A subject longer than 79 characters goes on at offset 1380 from its 80th character, so that a
// reader that joins the 79 characters and the continuation gets the subject back whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "client_framework/login_state.h"
#include "foundation/smi_date.h"
#include "tpxclient/tsend.h"

namespace agenda {

namespace appointment_offset {
inline constexpr std::size_t kEnd780 = 780;     // the appointment's end (mailbox sends)
inline constexpr std::size_t kStart788 = 788;   // the appointment's start (mailbox sends)
inline constexpr std::size_t kBlock = 1360;     // the appointment block
inline constexpr std::size_t kBlockSize = 156;  // 1360 ... 1515
inline constexpr std::size_t kStart = 1360;
inline constexpr std::size_t kEnd = 1368;
inline constexpr std::size_t kSubjectMore = 1380;
inline constexpr std::size_t kSubjectMoreSize = 128;
inline constexpr std::size_t kStatus = 1508;
inline constexpr std::size_t kFlags = 1510;
}  // namespace appointment_offset

inline constexpr std::uint16_t kAppointmentKind = 5933;
inline constexpr std::uint16_t kAppointmentPriority = 5000;
inline constexpr std::uint32_t kAppointmentRecordFlag = 0x10000;
inline constexpr std::uint16_t kAppointmentNew = 0x0004;      // set by a connection send
inline constexpr std::uint16_t kAppointmentChanged = 0x0002;  // replaces kAppointmentNew on update
// The longest file path (its terminator included) a send goes out with. The record's field holds
// 127 characters, but the message's file object carries at most 126: the client library refuses a
// longer name, so the routines refuse it first, as the other document sends do.
inline constexpr std::size_t kAppointmentPathMax = client::kSendFileNameMax + 1;

// The 79 characters at 1688 and the continuation at 1380; an empty subject writes neither.
void PutAppointmentSubject(t_send& record, const std::string& subject);
// The 156-byte appointment block of the stored send record of the journal id into `destination`;
// zeros when the record cannot be read.
void CopyAppointmentBlock(std::uint8_t* destination, std::uint32_t journalId);

// The records as they are sent (stamped with the current time); the senders below use them.
t_send AppointmentStatusRecord(std::uint32_t journalId, std::uint16_t status);
t_send AppointmentUpdateRecord(std::uint32_t journalId, const std::string* subject, std::uint32_t status,
                               const SmiDate* start, const SmiDate* end);
// False (record untouched) when the path with its terminator is longer than kAppointmentPathMax.
bool AppointmentMailboxRecord(const std::string& user, const std::string& file, std::uint32_t format,
                              const std::string* subject, std::uint32_t value, const SmiDate* start,
                              const SmiDate* end, t_send& record);
// False when the path is empty, names no file or is too long.
bool AppointmentFileRecord(const std::string& originator, const std::string& file, std::uint32_t format,
                           const std::string* subject, const SmiDate* start, const SmiDate* end,
                           std::uint32_t flags, t_send& record);

// A report with the status (at 876 and 1508) and the stored appointment block.
bool SendAppointmentStatus(std::uint32_t journalId, std::uint16_t status);
// A report with the status at 876, the stored block, then the given subject and times (a time
// not given keeps the stored one); a stored "new" flag becomes "changed".
bool SendAppointmentUpdate(std::uint32_t journalId, const std::string* subject, std::uint32_t status,
                           const SmiDate* start, const SmiDate* end);
// The file to the user's mailbox ("ZVK:MAILBOX/<user>") from "ZVK:<node>/<user>".
bool SendAppointmentToMailbox(const std::string& user, const std::string& file, std::uint32_t format,
                              const std::string* subject, std::uint32_t value, const SmiDate* start,
                              const SmiDate* end);

// The link a connection send goes through: whether it is open, and its document send.
class AppointmentConnection {
 public:
  virtual ~AppointmentConnection() = default;
  virtual bool IsOpen() const = 0;
  virtual bool DocumentSend(const t_send& record) = 0;
};
// This process's connection to the service provider (open while the library is connected).
AppointmentConnection& ProviderConnection();
bool SendAppointmentFile(const std::string& originator, AppointmentConnection& connection, const std::string& file,
                         std::uint32_t format, const std::string* subject, const SmiDate* start, const SmiDate* end,
                         std::uint32_t flags);

// The answer to an accepted meeting request sends nothing.
int AppointmentNoOp();

}  // namespace agenda
