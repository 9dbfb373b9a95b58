/*
 * Connects the panel's service, directory and number interfaces to the client library, the
 * database functions and the number conversion. Most methods pass their strings on as C pointers
 * and let the library fill a fixed local buffer, which is copied into a std::string before the
 * method returns. A failed read becomes nullopt and a failed command false, so no error code
 * passes through here. Startup ties the client to a window or a thread, TransactionGet and
 * TransactionGetReply then fetch what has arrived, and TransactionReplySimple answers by handle.
 * GetNumberConversionFolder supplies a writable folder path or an empty string.
 */
#include "agentpanel/library_adapters.h"

#include <cstring>
#include <vector>

#include "dba/correl.h"
#include "dba/entries.h"
#include "dba/privileges.h"
#include "dba/user_settings_cache.h"
#include "foundation/fs_operations.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/phone_number.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_login.h"
#include "tpxclient/tpx_transactions.h"
#include "win32/file_system.h"
#include "win32/formatmessage.h"
#include "win32/shell_folder.h"

namespace agentpanel {

namespace {

// Buffers of the client library's queue reads.
constexpr std::size_t kAdapterAddressSize = 64;
constexpr std::size_t kAdapterQuerySize = 512;
// The capacity offered for the binary part of one transaction.
constexpr std::size_t kAdapterMessageSize = 4096;
// The provider's answer to the own-address control request.
constexpr std::size_t kAdapterOwnAddressMax = 255;

// Callers make the library call inside the argument list. That is sound because value is only the
// buffer's address: the contents are read here, after the call has filled them, and only if it
// succeeded.
std::optional<std::string> AdapterValue(bool found, const char* value) {
  if (!found) return std::nullopt;
  return AgentFieldValue(value);
}

}  // namespace

int TpxAgentServiceClient::State() { return tpx::state(); }

bool TpxAgentServiceClient::Startup(const std::string& applet, std::uint32_t message,
                                    const std::string& conversion_folder) {
  // The two overloads differ in their target: the window if there is one, otherwise the thread id.
  if (window_) return tpx::startup(applet.c_str(), window_, message, conversion_folder, module_);
  return tpx::startup(applet.c_str(), thread_id_, message, conversion_folder, module_);
}

bool TpxAgentServiceClient::Cleanup() { return tpx::cleanup(); }

std::optional<AgentServiceClient::LoginResult> TpxAgentServiceClient::Login(
    bool silent, const std::string& profile) {
  tpx::LoginRecord record{};
  // An empty profile name is passed as null and not as "", so the library sees that none was
  // given.
  if (!tpx::login(silent, profile.empty() ? nullptr : profile.c_str(), &record, true))
    return std::nullopt;
  LoginResult result;
  // strnlen stops at the end of the array, so a field filled to its last byte without a terminator
  // is still read correctly. The same holds for the other fixed fields in these adapters.
  result.profile.assign(record.profile, strnlen(record.profile, sizeof record.profile));
  result.user.assign(record.user, strnlen(record.user, sizeof record.user));
  result.server.assign(record.server, strnlen(record.server, sizeof record.server));
  return result;
}

bool TpxAgentServiceClient::Logout() { return tpx::logout(); }

// Asks for index 0, 1, 2 and so on until the library refuses one; the first refusal ends the list.
// The single record is overwritten by each call, so the name is copied out every time.
std::vector<std::string> TpxAgentServiceClient::StoredProfiles() {
  std::vector<std::string> names;
  tpx::LoginRecord record{};
  for (std::uint32_t i = 0; tpx::enum_profile(i, &record); ++i)
    names.emplace_back(record.profile, strnlen(record.profile, sizeof record.profile));
  return names;
}

std::optional<std::string> TpxAgentServiceClient::ReplyAddress() {
  // The buffer is one byte larger than the size given to the library. Even an answer of the full
  // 255 bytes is followed by a zero.
  char address[kAdapterOwnAddressMax + 1] = {};
  std::uint32_t length = 0;
  if (!tpx::ioctl(1, nullptr, 0, address, kAdapterOwnAddressMax, &length, 0)) return std::nullopt;
  return std::string(address, strnlen(address, kAdapterOwnAddressMax));
}

bool TpxAgentServiceClient::TransactionSend(const std::string& address, std::uint32_t context,
                                            const std::string& text) {
  // Only a return value of 1 counts as success here and in the two methods below.
  return APL_TransactionSendA(address.c_str(), context, text.c_str()) == 1;
}

bool TpxAgentServiceClient::TransactionReplySimple(void* handle, const std::string& text,
                                                   std::uint32_t status) {
  return APL_TransactionReplySimpleA(handle, text.c_str(), status) == 1;
}

bool TpxAgentServiceClient::DbSyncSend(std::uint32_t type, const std::string& name) {
  return APL_DbSyncSend(type, name.c_str()) == 1;
}

// The type, the processed mark and the id go straight into the notice, while the name needs a
// buffer. If the call fails, the partly filled notice is dropped.
std::optional<AgentServiceClient::DbSyncNotice> TpxAgentServiceClient::DbSyncGet() {
  DbSyncNotice notice;
  char name[kAdapterAddressSize] = {};
  if (!tpx::DbSyncGet(&notice.type, name, &notice.processed, &notice.id, nullptr))
    return std::nullopt;
  notice.name.assign(name, strnlen(name, sizeof name));
  return notice;
}

// Takes the next transaction with its handle, text and binary data. The sender and recipient
// buffers are there because the call wants them; their contents are not passed on.
std::optional<AgentServiceClient::Transaction> TpxAgentServiceClient::TransactionGet() {
  Transaction t;
  char sender[kAdapterAddressSize] = {};
  char recipient[kAdapterAddressSize] = {};
  char query[kAdapterQuerySize] = {};
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data(kAdapterMessageSize);
  // Goes in as the capacity, 4096, and comes back as the length of the data.
  std::uint32_t length = static_cast<std::uint32_t>(data.size());
  if (!tpx::TransactionGet(&t.handle, sender, recipient, query, &type, data.data(), &length))
    return std::nullopt;
  t.text.assign(query, strnlen(query, sizeof query));
  // The reported length is capped at the buffer: 100 shrinks the vector to 100 bytes, while 5000
  // leaves it at 4096 and does not append zeros that were never received. Any other type carries
  // no data for the caller.
  if (type == APL_TRANSACTION_DATA) data.resize(std::min<std::size_t>(length, data.size()));
  else data.clear();
  t.data = std::move(data);
  return t;
}

// Only the status, context and text are wanted, so the data pointer is null with a length of 0,
// and the type is ignored.
std::optional<AgentServiceClient::Reply> TpxAgentServiceClient::TransactionGetReply() {
  Reply r;
  char answering[kAdapterAddressSize] = {};
  char requesting[kAdapterAddressSize] = {};
  char query[kAdapterQuerySize] = {};
  std::uint32_t type = 0;
  std::uint32_t length = 0;
  if (!tpx::TransactionGetReply(answering, requesting, &r.status, query, &r.context, &type,
                                nullptr, &length))
    return std::nullopt;
  r.text.assign(query, strnlen(query, sizeof query));
  return r;
}

std::string TpxAgentServiceClient::ErrorText(std::uint32_t code) {
  char text[512] = {};
  // No arguments are supplied, so inserts such as %1 must be left alone in the text. An unknown
  // code gives a count of 0 and thus an empty string.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 code, 0, text, sizeof text, nullptr);
  // System messages end in a line break, which is stripped so that the text can stand within a
  // line: "Access is denied.\r\n" becomes "Access is denied."
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::optional<std::string> DirectoryAgentFields::ReadUserField(const std::string& database,
                                                               const std::string& user,
                                                               const std::string& field) {
  // sizeof does not evaluate its operand, so no record is created. The buffer follows the size of
  // the record's field, with one byte more for the terminator.
  char value[sizeof T_CORREL{}.keyvalue + 1] = {};
  return AdapterValue(DBA_DCorrelReadEntryA(database.c_str(), "USER", user.c_str(), field.c_str(),
                                            value, nullptr, 1),
                      value);
}

bool DirectoryAgentFields::WriteUserField(const std::string& database, const std::string& user,
                                          const std::string& field, const std::string& value) {
  return DBA_DCorrelWriteEntryA(database.c_str(), "USER", user.c_str(), field.c_str(),
                                value.c_str());
}

// Works like ReadUserField, but looks in the GROUPATTR class.
std::optional<std::string> DirectoryAgentFields::ReadGroupField(const std::string& database,
                                                                const std::string& group,
                                                                const std::string& field) {
  char value[sizeof T_CORREL{}.keyvalue + 1] = {};
  return AdapterValue(DBA_DCorrelReadEntryA(database.c_str(), "GROUPATTR", group.c_str(),
                                            field.c_str(), value, nullptr, 1),
                      value);
}

// Here the caller names the class, and no database is given.
std::optional<std::string> DirectoryAgentFields::ReadCorrelation(const std::string& cls,
                                                                 const std::string& value,
                                                                 const std::string& key) {
  char text[sizeof T_CORREL{}.keyvalue + 1] = {};
  return AdapterValue(DBA_CorrelReadEntry(cls.c_str(), value.c_str(), key.c_str(), text, nullptr, 1),
                      text);
}

bool DirectoryAgentFields::UserHasPrivilege(const std::string& user, const std::string& privilege) {
  return DBA_HasPrivilege(user.c_str(), privilege.c_str());
}

// The reverse of ReadUserField: it goes from a field's value to the user who has it. The result is
// an object name, so the buffer is sized by classvalue and not by keyvalue.
std::optional<std::string> DirectoryAgentFields::FindUserByField(const std::string& database,
                                                                 const std::string& field,
                                                                 const std::string& value) {
  char user[sizeof T_CORREL{}.classvalue + 1] = {};
  return AdapterValue(DBA_DCorrelFindObjectA(database.c_str(), "USER", field.c_str(), value.c_str(),
                                             user, nullptr, 1),
                      user);
}

// user_ is called for every conversion and not remembered, so a change of user takes effect with
// the next number.
std::string UserNumberFormat::Localize(const std::string& number) {
  return dba::nco::LocalizeForUser("GUI", number, user_());
}

std::string UserNumberFormat::Normalize(const std::string& number) {
  return dba::nco::NormalizeForUser("GUI", number, user_());
}

// Converts without regard to a user. NormalizeNumber may throw for a number it cannot handle, and
// the caller then gets the text as parsed. For that reason parsed is built before the try block,
// where the handler can still reach it.
std::string UserNumberFormat::Canonical(const std::string& number) {
  const Vo::NumberConversion::PhoneNumber parsed(Vo::String(Vo::ANSIString(number.c_str())));
  try {
    return Vo::NumberConversion::NormalizeNumber(parsed.GetText()).GetText().ToANSI();
  } catch (...) {
    return parsed.GetText().ToANSI();
  }
}

std::string GetNumberConversionFolder() {
  char base[MAX_PATH + 1] = {};
  // The temporary folder is the fallback, both when the call fails and when it succeeds with an
  // empty path.
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, base)) || !base[0]) {
    if (GetTempPathA(sizeof base, base) == 0) return {};
  }
  std::string folder = base;
  // The two sources differ: the shell folder normally comes without a final backslash and the
  // temporary path with one. It is added only where it is missing.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  folder += "Vantorel\\QueueAgent\\NumberConversion";
  // An empty result means that the folder neither exists nor could be created, so callers have to
  // test for it.
  if (!Vo::FsDirectoryExists(folder.c_str()) && !Vo::FsCreateDirectories(folder.c_str())) return {};
  return folder;
}

}  // namespace agentpanel
