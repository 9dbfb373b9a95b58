/*
 * Builds and sends the t_send records of appointments. Status and update records refer to an
 * existing journal entry: they start from ReportBase, which brings in the stored appointment
 * block, and go out through APL_SendReport. Mailbox and file records start from an empty t_send
 * with a file path and go out through APL_SendDocument or an AppointmentConnection. Building is
 * kept apart from sending, so each send function builds a record, hands it on and turns the
 * outcome into a bool. The order of the writes matters, because later fields may build on or
 * replace what an earlier step put in the record.
 */
#include "agenda/appointment_records.h"

#include <cstring>

#include "cheapcvl/detect_format.h"
#include "client_framework/login_state.h"
#include "directory/journal_cache.h"
#include "directory/journal_record.h"
#include "foundation/fs_operations.h"
#include "foundation/zyq_client.h"
#include "tpxclient/smi_date_hours.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/tpx_store_forward.h"

namespace agenda {

namespace ao = appointment_offset;
namespace ts = tsend_offset;

namespace {

// Constructed at the first call, so it does not depend on the order in which static objects of
// other files are initialised.
CZyqClient& Log() {
  static CZyqClient log("Agenda");
  return log;
}

constexpr std::size_t kSubjectHead = ts::kSubjectSize - 1;  // 79 characters

SmiDate UtcNow() {
  SmiDate now{};
  SmiDate_Now(&now);
  return now;
}

// Priority, record flag and record kind: what every appointment record carries.
void PutCommon(t_send& r) {
  r.set_u16(ts::kPriority, kAppointmentPriority);
  // OR-ed in, so bits that the caller put in this field beforehand survive; AppointmentFileRecord
  // relies on that.
  r.set_u32(ts::kField880, r.u32(ts::kField880) | kAppointmentRecordFlag);
  r.set_u16(ts::kAttachmentKind, kAppointmentKind);
}

// A null time leaves whatever the record already holds in that field.
void PutTimes(t_send& r, const SmiDate* start, const SmiDate* end) {
  if (start) r.set_date(ao::kStart, *start);
  if (end) r.set_date(ao::kEnd, *end);
}

// The report part shared by the status and the update: id, success code, recipient time, status
// word and the stored block.
t_send ReportBase(std::uint32_t journalId, std::uint32_t status) {
  t_send r;
  r.set_mid(journalId);
  r.set_u16(ts::kSuccessCode, 2);
  r.set_date(ts::kTRec, UtcNow());
  r.set_u32(ts::kOptions, status);
  PutCommon(r);
  // The callers write their own status, times and subject after this copy, so their values win
  // wherever they fall inside the block.
  CopyAppointmentBlock(r.field(ao::kBlock), journalId);
  return r;
}

// The limit counts the terminating null, so the longest path accepted has kAppointmentPathMax - 1
// characters.
bool PathFits(const std::string& file) { return file.size() + 1 <= kAppointmentPathMax; }

void PutFile(t_send& r, const std::string& file, std::uint32_t format) {
  r.set_filename(file);
  // A format of 0 means that the caller does not know it, and it is then detected from the file
  // itself, which must already exist on disk.
  r.set_format(format ? format : cvl_GetFileFormat(file.c_str()));
  r.set_u32(ts::kLength, static_cast<std::uint32_t>(Vo::FsGetFileSize(file.c_str())));
}

// Stateless bridge to the process-wide connection. The connection is looked up at each IsOpen
// call, not stored, so a change of connection is noticed.
class Provider final : public AppointmentConnection {
 public:
  bool IsOpen() const override { return tpx::TpxConnection::Instance() != nullptr; }
  bool DocumentSend(const t_send& record) override { return tpx::DocumentSendA(record); }
};

}  // namespace

// The subject is split at kSubjectHead and the rest goes to a second field: 100 characters become
// 79 in kSubject and 21 in kSubjectMore. An empty subject leaves both fields as they are.
void PutAppointmentSubject(t_send& record, const std::string& subject) {
  if (subject.empty()) return;
  record.set_text(ts::kSubject, ts::kSubjectSize, subject.substr(0, kSubjectHead));
  if (subject.size() > kSubjectHead)
    record.set_text(ao::kSubjectMore, ao::kSubjectMoreSize, subject.substr(kSubjectHead));
}

// The destination must have room for kBlockSize bytes. It is filled in either case: with the
// stored block, or with zeros when the id is 0 or the journal record cannot be read, so the caller
// gets no sign of the failure except the log entry.
void CopyAppointmentBlock(std::uint8_t* destination, std::uint32_t journalId) {
  directory::JRNREC stored = directory::JRNREC::Ask();
  if (journalId != 0 && directory::GetJournalRecord(journalId, stored, directory::kKindJournal)) {
    std::memcpy(destination, stored.entry() + ao::kBlock, ao::kBlockSize);
    return;
  }
  Log().warning("CopyAppointmentBlock: the journal record %u cannot be read", journalId);
  std::memset(destination, 0, ao::kBlockSize);
}

t_send AppointmentStatusRecord(std::uint32_t journalId, std::uint16_t status) {
  // The status ends up in the record twice: ReportBase puts it in the options word, and the next
  // step in the appointment's own status field.
  t_send r = ReportBase(journalId, status);
  r.set_u16(ao::kStatus, status);
  return r;
}

t_send AppointmentUpdateRecord(std::uint32_t journalId, const std::string* subject, std::uint32_t status,
                               const SmiDate* start, const SmiDate* end) {
  t_send r = ReportBase(journalId, status);
  PutTimes(r, start, end);
  // Read back from the record, so this has to follow ReportBase. A new appointment becomes a
  // changed one and its other flag bits are kept; without the new bit the flags stay untouched.
  const std::uint16_t flags = r.u16(ao::kFlags);
  if (flags & kAppointmentNew) r.set_u16(ao::kFlags, (flags & ~kAppointmentNew) | kAppointmentChanged);
  if (subject) PutAppointmentSubject(r, *subject);
  return r;
}

bool AppointmentMailboxRecord(const std::string& user, const std::string& file, std::uint32_t format,
                              const std::string* subject, std::uint32_t value, const SmiDate* start,
                              const SmiDate* end, t_send& record) {
  // An empty path passes this test and gives a record without format and length. On refusal the
  // caller's record is not touched.
  if (!PathFits(file)) return false;
  t_send r;
  r.set_originator("ZVK:" + client::GetLoginServer() + "/" + user);
  r.set_recipient("ZVK:MAILBOX/" + user);
  r.set_filename(file);
  // Each time given is written to two places in a mailbox record, the 780 and 788 fields as well
  // as the common ones; both must be kept in step.
  if (end) {
    r.set_date(ao::kEnd780, *end);
    r.set_date(ao::kEnd, *end);
  }
  if (start) {
    r.set_date(ao::kStart788, *start);
    r.set_date(ao::kStart, *start);
  }
  r.set_u32(ts::kOptions, value);
  PutCommon(r);
  if (subject) PutAppointmentSubject(r, *subject);
  if (!file.empty()) PutFile(r, file, format);
  r.set_date(ts::kTOri, UtcNow());
  record = r;
  return true;
}

bool AppointmentFileRecord(const std::string& originator, const std::string& file, std::uint32_t format,
                           const std::string* subject, const SmiDate* start, const SmiDate* end,
                           std::uint32_t flags, t_send& record) {
  // The cheap tests come first, so the file system is asked only about a path that is present and
  // fits.
  if (file.empty() || !PathFits(file) || !Vo::FsFileExists(file.c_str())) return false;
  t_send r;
  r.set_originator(originator);
  PutFile(r, file, format);
  // Must precede PutCommon, which adds the appointment bit to these flags; set afterwards, they
  // would wipe it out.
  r.set_u32(ts::kField880, flags);
  PutCommon(r);
  r.set_date(ts::kTOri, UtcNow());
  PutTimes(r, start, end);
  // AppointmentUpdateRecord looks for this bit and replaces it with kAppointmentChanged.
  r.set_u16(ao::kFlags, kAppointmentNew);
  if (subject) PutAppointmentSubject(r, *subject);
  record = r;
  return true;
}

bool SendAppointmentStatus(std::uint32_t journalId, std::uint16_t status) {
  const t_send r = AppointmentStatusRecord(journalId, status);
  // Only a result of exactly 1 counts as success; other values are reported as false.
  return APL_SendReport(&r) == 1;
}

bool SendAppointmentUpdate(std::uint32_t journalId, const std::string* subject, std::uint32_t status,
                           const SmiDate* start, const SmiDate* end) {
  const t_send r = AppointmentUpdateRecord(journalId, subject, status, start, end);
  return APL_SendReport(&r) == 1;
}

bool SendAppointmentToMailbox(const std::string& user, const std::string& file, std::uint32_t format,
                              const std::string* subject, std::uint32_t value, const SmiDate* start,
                              const SmiDate* end) {
  t_send r;
  if (!AppointmentMailboxRecord(user, file, format, subject, value, start, end, r)) {
    Log().error("SendAppointmentToMailbox: refused: the file path is longer than 126 characters");
    return false;
  }
  return APL_SendDocument(&r) == 1;
}

// One shared object that lives until the program ends; callers must not delete it.
AppointmentConnection& ProviderConnection() {
  static Provider provider;
  return provider;
}

bool SendAppointmentFile(const std::string& originator, AppointmentConnection& connection, const std::string& file,
                         std::uint32_t format, const std::string* subject, const SmiDate* start, const SmiDate* end,
                         std::uint32_t flags) {
  t_send r;
  // The connection is tested first, so without one no record is built and the file is not looked
  // at.
  if (!connection.IsOpen() ||
      !AppointmentFileRecord(originator, file, format, subject, start, end, flags, r)) {
    Log().error("SendAppointmentFile: refused: no open connection, or no existing file of at most 126 characters");
    return false;
  }
  return connection.DocumentSend(r);
}

int AppointmentNoOp() { return 0; }

}  // namespace agenda
