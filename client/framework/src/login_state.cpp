/*
 * Keeps the process's login record and state, and builds the records for sending documents and
 * reports. ClientLogin logs in through the library, while SetLoginRecord takes over a login made
 * elsewhere; both fill the record under the lock and only then set the state to 1. The getters
 * copy single fields out under the same lock. The send functions check their input, fill a t_send,
 * stamp it with the current time and hand it to the library. The remaining functions pass
 * transactions, database syncs and journal deletions on to the library.
 */
#include "client_framework/login_state.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "cheapcvl/detect_format.h"
#include "client_framework/services.h"
#include "foundation/fs_operations.h"
#include "foundation/zyq_client.h"
#include "tpxclient/report_status.h"
#include "tpxclient/smi_date_hours.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_login.h"
#include "tpxclient/tpx_store_forward.h"
#include "tpxclient/tpx_transactions.h"

namespace client {
namespace {

namespace lsf = tsend_offset;

CZyqClient& LoginLog() {
  static CZyqClient log("LoginState");
  return log;
}

// The record and the state. The lock guards the record's texts for readers on other threads.
std::mutex g_login_lock;
LoginRecord g_login_record{};
// 0 is logged out and 1 logged in. Being atomic, the state can be read without the lock.
std::atomic<std::uint8_t> g_login_state{0};

template <std::size_t N>
void PutRecordText(char (&field)[N], const char* text) {
  // Clearing the whole field first leaves no rest of a longer old text behind. At most N - 1
  // characters are copied, so the field always ends in a zero: "abcdef" in a field of 4 becomes
  // "abc". A null text gives an empty field.
  std::memset(field, 0, N);
  if (text) std::memcpy(field, text, strnlen(text, N - 1));
}

template <std::size_t N>
std::string RecordText(const char (&field)[N]) {
  // The length is bounded by the field, so a text that fills it without a terminator is not read
  // past its end.
  return std::string(field, strnlen(field, N));
}

// The password may be changed from this client for a user of the messaging server's own; not
// for a Windows account (a domain user, or none: single sign-on).
bool ChangeablePassword(const char* user) {
  const std::size_t n = strnlen(user, sizeof(tpx::LoginRecord::user));
  // "ann" gives true, "DOM\ann" and an empty name give false.
  return n != 0 && std::memchr(user, '\\', n) == nullptr;
}

// What refuses a document send before anything goes out: the reason for the trace, or null.
const char* SendRefusal(const std::string& originator, bool hasRecipient, const std::string& file) {
  // The checks run in order and the first that applies is reported. The result is a string
  // literal, so callers need not free or copy it.
  if (originator.empty()) return "no originator";
  if (!hasRecipient) return "no recipient";
  if (file.empty()) return "no file name";
  // A name cut to fit the record would name another file.
  if (file.size() > kSendFileNameMax) return "file name longer than 126 characters";
  if (!Vo::FsFileExists(file.c_str())) return "the file does not exist";
  return nullptr;
}

// The common part of a document send record.
t_send SendRecord(const std::string& originator, const std::string& file, std::uint32_t format,
                  const std::string& subject, std::uint32_t priority, const SendTimes* times,
                  std::uint32_t routingWord, const SendOptions& options) {
  t_send r;
  r.set_originator(originator);
  r.set_filename(file);
  r.set_subject(subject);
  // Format 0 asks for detection from the file itself; any other value is taken as given.
  r.set_format(format ? format : cvl_GetFileFormat(file.c_str()));
  // Only the low 16 bits count: 0 and 0x10000 both lead to the default priority, while 0x10005 is
  // sent as 5.
  r.set_u16(lsf::kPriority, (priority & 0xFFFF) ? static_cast<std::uint16_t>(priority) : SF_DEFAULT_PRIORITY);
  const std::int32_t size = Vo::FsGetFileSize(file.c_str());
  // A size that is zero or negative is recorded as 0, so a negative value cannot turn into a huge
  // unsigned length.
  r.set_length(size > 0 ? static_cast<std::uint32_t>(size) : 0);
  r.set_u32(lsf::kCallerBlock, routingWord);
  if (times) {
    r.set_date(lsf::kTNst, times->sendAt);
    r.set_date(lsf::kField780, times->end);
  }
  r.set_u32(lsf::kField880, options.flags);
  r.set_u32(lsf::kOptions, options.options);
  r.set_u32(lsf::kField1684, options.extra);
  r.set_u16(lsf::kAttachmentKind, options.attachmentKind);
  r.set_u32(lsf::kField1332, options.word1332);
  r.set_u32(lsf::kField1344, options.word1344);
  return r;
}

void StampNow(t_send& r) {
  SmiDate now{};
  SmiDate_Now(&now);
  r.set_date(lsf::kTOri, now);
}

void CopyOut(const t_send& r, t_send* out) {
  if (!out) return;
  *out = r;
  // The caller gets the record as it was sent, but without a message id. Routing puts the source
  // document's id into the record, and that must not reach the caller's copy.
  out->set_mid(0);
}

t_send ReportRecord(std::uint32_t mid, std::uint16_t statusValue, std::uint32_t statusTextId) {
  t_send r;
  r.set_mid(mid);
  r.set_u16(lsf::kPriority, SF_DEFAULT_PRIORITY);
  r.set_u16(lsf::kSuccessCode, statusValue);
  // The mask matches the test in ReportRefused, so the text id used here is never 0 as long as
  // that check came first.
  APL_FormatReportStatus(&r, statusTextId & 0xFFFF, nullptr);
  SmiDate now{};
  SmiDate_Now(&now);
  r.set_date(lsf::kTRec, now);
  return r;
}

bool ReportRefused(std::uint32_t mid, std::uint16_t statusValue, std::uint32_t statusTextId) {
  // False means the report may go out. A text id such as 0x10000 is refused, because its low 16
  // bits are 0.
  if (mid && statusValue && (statusTextId & 0xFFFF)) return false;
  LoginLog().error("SendReport: no message id, status value or status text given");
  return true;
}

}  // namespace

void WipeSecret(void* p, std::size_t n) {
  // Writes through a volatile pointer may not be optimized away, which a plain memset on memory
  // that is about to die could be. With a length of 0 the pointer is not touched.
  volatile auto* bytes = static_cast<volatile unsigned char*>(p);
  while (n--) *bytes++ = 0;
}

std::uint8_t LoginState() { return g_login_state.load(); }

bool IsLoginState(std::uint8_t value) { return g_login_state.load() == value; }

int ClientLogin(const char* profile) {
  // A second login without a logout in between changes nothing and returns 0, the same value as a
  // failed login, so callers who need to tell the two apart must look at LoginState.
  if (g_login_state.load() != 0) return 0;
  tpx::LoginRecord library{};
  const bool ok = tpx::login(true, profile, &library, false);
  {
    // The lock is confined to this block because GetLoginProfile, called for the log line below,
    // takes the same mutex, and a std::mutex must not be locked twice by one thread.
    std::lock_guard lock(g_login_lock);
    // The old record is wiped on failure too, so a failed login leaves an empty record and not the
    // previous user's data.
    WipeSecret(&g_login_record, sizeof g_login_record);
    if (ok) {
      PutRecordText(g_login_record.profile, library.profile);
      PutRecordText(g_login_record.server, library.server);
      PutRecordText(g_login_record.user, library.user);
      // The library keeps a stored password only in its protected form; the record's password
      // field is for the password typed in this session.
      g_login_record.passwordRemembered = library.key != 0 ? 1 : 0;
      g_login_record.canChangePassword = ChangeablePassword(library.user) ? 1 : 0;
    }
  }
  // The library's record holds the login data as well, so this local copy is wiped on both
  // outcomes.
  WipeSecret(&library, sizeof library);
  // The state is set after the record, so a thread that sees 1 finds the new texts in place.
  g_login_state = ok ? 1 : 0;
  if (ok)
    LoginLog().info("ClientLogin: logged on with profile \"%s\"", GetLoginProfile().c_str());
  else
    LoginLog().warning("ClientLogin: the login failed (%u)", static_cast<unsigned>(tpx::last_error()));
  return g_login_state.load();
}

void ClientLogout() {
  // Logging out twice is harmless: the second call stops here and does not reach the library.
  if (g_login_state.load() == 0) return;
  tpx::logout();
  {
    std::lock_guard lock(g_login_lock);
    WipeSecret(&g_login_record, sizeof g_login_record);
  }
  g_login_state = 0;
  LoginLog().info("ClientLogout: logged out");
}

void SetLoginRecord(const LoginRecord& record) {
  {
    std::lock_guard lock(g_login_lock);
    // The record is copied whole, password included. The caller still owns its own copy and has to
    // wipe it, as DoLoginDialog does.
    g_login_record = record;
  }
  g_login_state = 1;
}

LoginRecord MakeLoginRecord(const std::string& profile, const std::string& server, const std::string& user,
                            bool remembered, const char* password) {
  LoginRecord r{};
  PutRecordText(r.profile, profile.c_str());
  PutRecordText(r.server, server.c_str());
  PutRecordText(r.user, user.c_str());
  r.passwordRemembered = remembered ? 1 : 0;
  // A password cut to fit would be another password: one longer than the field is not kept.
  if (password && std::strlen(password) < sizeof r.password) PutRecordText(r.password, password);
  r.canChangePassword = ChangeablePassword(r.user) ? 1 : 0;
  return r;
}

const LoginRecord& GetLoginRecord() { return g_login_record; }

std::string GetLoginServer() {
  std::lock_guard lock(g_login_lock);
  return RecordText(g_login_record.server);
}

std::string GetLoginUser() {
  std::lock_guard lock(g_login_lock);
  return RecordText(g_login_record.user);
}

std::string GetLoginProfile() {
  std::lock_guard lock(g_login_lock);
  return RecordText(g_login_record.profile);
}

bool GetPasswordRemembered() {
  std::lock_guard lock(g_login_lock);
  return g_login_record.passwordRemembered != 0;
}

bool CanChangePassword() {
  std::lock_guard lock(g_login_lock);
  return g_login_record.canChangePassword != 0;
}

bool SetLoginPassword(int remembered, const char* password) {
  // A null password counts as an empty one: the stored password is erased and only the remembered
  // flag is set.
  const std::size_t n = password ? std::strlen(password) : 0;
  // This test comes before any change, so a refused password leaves both the flag and the old
  // password as they were.
  if (n >= sizeof g_login_record.password) {
    LoginLog().error("SetLoginPassword: the password is longer than the record holds");
    return false;
  }
  std::lock_guard lock(g_login_lock);
  g_login_record.passwordRemembered = remembered ? 1 : 0;
  // The whole field is cleared before the copy. It supplies the terminating zero and removes the
  // tail of a longer old password.
  WipeSecret(g_login_record.password, sizeof g_login_record.password);
  if (n) std::memcpy(g_login_record.password, password, n);
  return true;
}

std::string LocalizeNumberForUser(const std::string& number) {
  AppServices* app = App();
  // Without application services the number comes back unchanged. GetLoginUser returns a copy and
  // has released the lock before the conversion starts.
  return app ? app->LocalizeNumberForUser(number, GetLoginUser()) : number;
}

std::string NormalizeNumberForUser(const std::string& number) {
  AppServices* app = App();
  return app ? app->NormalizeNumberForUser(number, GetLoginUser()) : number;
}

bool ConvertNumberForUser(const std::string& number, HWND owner, std::string& normalized, const char* field) {
  AppServices* app = App();
  // No services means no rules to check against, so the number is taken as it is and counts as
  // converted.
  if (!app) {
    normalized = number;
    return true;
  }
  return app->NormalizeNumberOrReport(number, GetLoginUser(), owner, normalized, field);
}

int SendDocument(const std::string& originator, const std::string& recipient, const std::string& file,
                 std::uint32_t format, const std::string& subject, std::uint32_t priority, const SendTimes* times,
                 std::uint32_t routingWord, t_send* out, const SendOptions& options) {
  // A refusal returns before out is touched. Once the send has been tried, out is filled whether
  // it succeeded or not, so only the return value tells the outcome.
  if (const char* refusal = SendRefusal(originator, !recipient.empty(), file)) {
    LoginLog().error("SendDocument: refused: %s", refusal);
    return 0;
  }
  t_send r = SendRecord(originator, file, format, subject, priority, times, routingWord, options);
  r.set_recipient(recipient);
  StampNow(r);
  const bool sent = tpx::DocumentSend(r);
  CopyOut(r, out);
  return sent ? 1 : 0;
}

bool SendDocumentEx(const std::string& originator, const std::vector<std::string>& recipients,
                    const std::string& file, std::uint32_t format, const std::string& subject,
                    std::uint32_t priority, const SendTimes* times, std::uint32_t routingWord, t_send* out,
                    const SendOptions& options) {
  // Empty entries are tolerated as long as one recipient is left. They are filtered out below, so
  // the list handed over has at least one name and no blanks.
  const bool anyRecipient =
      std::any_of(recipients.begin(), recipients.end(), [](const std::string& a) { return !a.empty(); });
  if (const char* refusal = SendRefusal(originator, anyRecipient, file)) {
    LoginLog().error("SendDocumentEx: refused: %s", refusal);
    return false;
  }
  std::vector<std::string> list;
  for (const std::string& a : recipients)
    if (!a.empty()) list.push_back(a);
  t_send r = SendRecord(originator, file, format, subject, priority, times, routingWord, options);
  StampNow(r);
  // The recipients travel in the list; unlike in SendDocument, the record's own recipient is not
  // set.
  const bool sent = tpx::DocumentSend(r, list);
  CopyOut(r, out);
  return sent;
}

int RouteDocument(const std::string& originator, const std::string& recipient, const std::string& subject,
                  const SendTimes* times, const t_send& source, std::uint32_t routingWord, t_send* out,
                  std::uint32_t flags, std::uint32_t priority) {
  if (originator.empty() || recipient.empty()) {
    LoginLog().error("RouteDocument: refused: no originator or recipient");
    return 0;
  }
  t_send r;
  r.set_originator(originator);
  r.set_recipient(recipient);
  r.set_subject(subject);
  // The stored document: its id, format, size, attachment and forwarding texts.
  r.set_mid(source.mid());
  r.set_format(source.format());
  r.set_length(source.length());
  r.set_u16(lsf::kAttachmentKind, source.attachment_kind());
  std::memcpy(r.field(lsf::kAttachment), source.field(lsf::kAttachment), lsf::kAttachmentSize);
  std::memcpy(r.field(lsf::kText1204), source.field(lsf::kText1204), 64);
  std::memcpy(r.field(lsf::kText1268), source.field(lsf::kText1268), 64);
  // When the low 16 bits are 0 the source document's priority is kept, where a new send would fall
  // back to the default.
  r.set_u16(lsf::kPriority, (priority & 0xFFFF) ? static_cast<std::uint16_t>(priority) : source.u16(lsf::kPriority));
  // Bit 0x10 is set on every routed document, whatever flags the caller passes.
  r.set_u32(lsf::kField880, flags | 0x10);
  r.set_u32(lsf::kCallerBlock, routingWord);
  if (times) {
    r.set_date(lsf::kTNst, times->sendAt);
    r.set_date(lsf::kField780, times->end);
  }
  StampNow(r);
  const bool routed = tpx::DocumentRoute(r);
  CopyOut(r, out);
  return routed ? 1 : 0;
}

int RerouteDocument(const t_send& record, std::uint32_t routingWord, t_send* out) {
  // A fresh record is filled field by field, so whatever is not listed here, such as the send
  // times and the attachment, is not carried over. Priority, options and flags come from the given
  // record unchanged; only the routing word is the caller's.
  t_send r;
  r.set_mid(record.mid());
  r.set_originator(record.originator());
  r.set_recipient(record.recipient());
  r.set_subject(record.subject());
  r.set_format(record.format());
  r.set_length(record.length());
  r.set_u16(lsf::kPriority, record.u16(lsf::kPriority));
  r.set_u32(lsf::kOptions, record.u32(lsf::kOptions));
  r.set_u32(lsf::kField880, record.u32(lsf::kField880));
  r.set_u32(lsf::kCallerBlock, routingWord);
  StampNow(r);
  const bool routed = tpx::DocumentRoute(r);
  CopyOut(r, out);
  return routed ? 1 : 0;
}

bool SendReport(std::uint32_t mid, std::uint16_t statusValue, std::uint32_t statusTextId, std::uint32_t word1,
                std::uint32_t word2, std::uint32_t word3) {
  if (ReportRefused(mid, statusValue, statusTextId)) return false;
  t_send r = ReportRecord(mid, statusValue, statusTextId);
  // SendReport and SendReportEx differ only in where the three words go: here into the options
  // field and the two fields 880 and 884, there into three consecutive 32-bit words starting at
  // kReport.
  r.set_u32(lsf::kOptions, word1);
  r.set_u32(lsf::kField880, word2);
  r.set_u32(lsf::kField884, word3);
  // Only a result of exactly 1 counts as success, whereas the simpler wrappers further down accept
  // any nonzero value.
  return APL_SendReport(&r) == 1;
}

bool SendReportEx(std::uint32_t mid, std::uint16_t statusValue, std::uint32_t statusTextId, std::uint32_t word1,
                  std::uint32_t word2, std::uint32_t word3) {
  if (ReportRefused(mid, statusValue, statusTextId)) return false;
  t_send r = ReportRecord(mid, statusValue, statusTextId);
  r.set_u32(lsf::kReport, word1);
  r.set_u32(lsf::kReport + 4, word2);
  r.set_u32(lsf::kReport + 8, word3);
  return APL_SendReport(&r) == 1;
}

bool SendTransaction(const char* recipient, std::uint32_t id, const char* query, std::uint32_t dataKind,
                     const void* data, std::uint32_t length) {
  // The arguments go to the library unchecked, and no login state is tested here, so both are up
  // to the caller.
  return APL_TransactionSend(recipient, id, query, dataKind, data, length) != 0;
}

bool SendSimpleTransaction(const char* recipient, const char* query) {
  return APL_TransactionSendSimple(recipient, query) != 0;
}

bool SendReportSimple(std::uint32_t mid, std::uint16_t successCode, std::uint32_t statusId, std::uint32_t options,
                      std::uint16_t secondsAgo, std::uint16_t lastValue) {
  return APL_SendReportSimple(mid, successCode, statusId, options, secondsAgo, lastValue) != 0;
}

bool SendDbSync(std::uint32_t databaseType, const char* name) { return APL_DbSyncSend(databaseType, name) != 0; }

std::uint16_t DeleteJournalEntries(std::uint16_t selector, std::uint16_t count, const std::uint32_t* mids) {
  // The library's 16-bit result is returned as it is, not reduced to a bool as in the wrappers
  // above.
  return APL_JournalDeleteN(selector, count, mids);
}

}  // namespace client
