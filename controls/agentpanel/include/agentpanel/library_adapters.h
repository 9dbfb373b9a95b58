// The agent panel's connection over the real libraries: the service-provider client library in
// message mode (`TpxAgentServiceClient`) and the directory access library
// (`DirectoryAgentFields`). The panel's window (or, without one, its thread) receives the
// client library's registered message.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "agentpanel/tpx_connection.h"
#include "win32/winuser.h"

namespace agentpanel {

class TpxAgentServiceClient : public AgentServiceClient {
 public:
  // Reports go to the window, or to the thread when no window is given.
  explicit TpxAgentServiceClient(HWND window, DWORD thread_id = 0, HMODULE module = nullptr)
      : window_(window), thread_id_(thread_id), module_(module) {}

  int State() override;
  bool Startup(const std::string& applet, std::uint32_t message,
               const std::string& conversion_folder) override;
  bool Cleanup() override;
  std::optional<LoginResult> Login(bool silent, const std::string& profile) override;
  bool Logout() override;
  std::vector<std::string> StoredProfiles() override;
  std::optional<std::string> ReplyAddress() override;
  bool TransactionSend(const std::string& address, std::uint32_t context,
                       const std::string& text) override;
  bool TransactionReplySimple(void* handle, const std::string& text,
                              std::uint32_t status) override;
  bool DbSyncSend(std::uint32_t type, const std::string& name) override;
  std::optional<DbSyncNotice> DbSyncGet() override;
  std::optional<Transaction> TransactionGet() override;
  std::optional<Reply> TransactionGetReply() override;
  std::string ErrorText(std::uint32_t code) override;

 private:
  HWND window_;
  DWORD thread_id_;
  HMODULE module_;
};

// The panel's directory reads and writes through the directory access library; `database` is the
// domain of the user's server node.
class DirectoryAgentFields : public AgentDirectory {
 public:
  std::optional<std::string> ReadUserField(const std::string& database, const std::string& user,
                                           const std::string& field) override;
  bool WriteUserField(const std::string& database, const std::string& user,
                      const std::string& field, const std::string& value) override;
  std::optional<std::string> ReadGroupField(const std::string& database, const std::string& group,
                                            const std::string& field) override;
  std::optional<std::string> ReadCorrelation(const std::string& cls, const std::string& value,
                                             const std::string& key) override;
  bool UserHasPrivilege(const std::string& user, const std::string& privilege) override;
  std::optional<std::string> FindUserByField(const std::string& database, const std::string& field,
                                             const std::string& value) override;
};

// The panel's phone numbers through the number conversion: display and entry forms for the
// logged-in user's graphical connect point ("GUI"), the canonical form through the conversion
// admin's default rules. Every call may throw the conversion's exceptions.
class UserNumberFormat : public AgentNumberFormat {
 public:
  // `user` gives the logged-in user's name at the time of the call.
  explicit UserNumberFormat(std::function<std::string()> user) : user_(std::move(user)) {}
  std::string Localize(const std::string& number) override;
  std::string Normalize(const std::string& number) override;
  std::string Canonical(const std::string& number) override;

 private:
  std::function<std::string()> user_;
};

// The folder of the panel's number-conversion files: the common application-data folder (the
// temporary folder when there is none) and "Vantorel\QueueAgent\NumberConversion", created when
// missing. Empty when it cannot be created.
std::string GetNumberConversionFolder();

}  // namespace agentpanel
