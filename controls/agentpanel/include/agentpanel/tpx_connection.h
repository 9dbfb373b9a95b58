// The agent panel's one connection to the local service provider (`CTpx`): start-up, login and
// logout of the client library in message mode, sending ACD requests, the user's directory
// fields, privileges, database synchronisation and the stored and displayed forms of phone
// numbers. The client library, the directory and the number conversion are reached through the
// narrow interfaces below, so the panel's logic runs against fakes as well as the real libraries.
//
// Runs on the panel's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace agentpanel {

// What the panel needs of the service-provider client library (message mode).
class AgentServiceClient {
 public:
  struct LoginResult {
    std::string profile;
    std::string user;    // the user part of the user's address
    std::string server;  // the node part: the user's database
  };
  struct Transaction {
    void* handle = nullptr;
    std::string text;
    std::vector<std::uint8_t> data;
  };
  struct Reply {
    std::uint32_t status = 0;
    std::string text;
    std::uint32_t context = 0;
  };
  struct DbSyncNotice {
    std::uint32_t type = 0;
    std::string name;
    std::uint32_t processed = 0;
    std::uint32_t id = 0;
  };

  virtual ~AgentServiceClient() = default;
  // 0 not started, 1 started, 2 logged in.
  virtual int State() = 0;
  virtual bool Startup(const std::string& applet, std::uint32_t message,
                       const std::string& conversion_folder) = 0;
  virtual bool Cleanup() = 0;
  // silent: try the profile (or the default) without a dialog first.
  virtual std::optional<LoginResult> Login(bool silent, const std::string& profile) = 0;
  virtual bool Logout() = 0;
  // The names of the stored login profiles, in their stored order.
  virtual std::vector<std::string> StoredProfiles() = 0;
  // The client's own address as the provider reports it.
  virtual std::optional<std::string> ReplyAddress() = 0;
  virtual bool TransactionSend(const std::string& address, std::uint32_t context,
                               const std::string& text) = 0;
  virtual bool TransactionReplySimple(void* handle, const std::string& text,
                                      std::uint32_t status) = 0;
  virtual bool DbSyncSend(std::uint32_t type, const std::string& name) = 0;
  virtual std::optional<DbSyncNotice> DbSyncGet() = 0;
  virtual std::optional<Transaction> TransactionGet() = 0;
  virtual std::optional<Reply> TransactionGetReply() = 0;
  // The system's text for an error number; empty when there is none.
  virtual std::string ErrorText(std::uint32_t code) = 0;
};

// The directory reads and writes of the panel (values of at most 63 characters).
class AgentDirectory {
 public:
  virtual ~AgentDirectory() = default;
  virtual std::optional<std::string> ReadUserField(const std::string& database,
                                                   const std::string& user,
                                                   const std::string& field) = 0;
  virtual bool WriteUserField(const std::string& database, const std::string& user,
                              const std::string& field, const std::string& value) = 0;
  virtual std::optional<std::string> ReadGroupField(const std::string& database,
                                                    const std::string& group,
                                                    const std::string& field) = 0;
  virtual std::optional<std::string> ReadCorrelation(const std::string& cls,
                                                     const std::string& value,
                                                     const std::string& key) = 0;
  virtual bool UserHasPrivilege(const std::string& user, const std::string& privilege) = 0;
  // The USER record whose `field` holds `value`.
  virtual std::optional<std::string> FindUserByField(const std::string& database,
                                                     const std::string& field,
                                                     const std::string& value) = 0;
};

// Number conversion for the user's "GUI" connect point; every call may throw.
class AgentNumberFormat {
 public:
  virtual ~AgentNumberFormat() = default;
  virtual std::string Localize(const std::string& number) = 0;
  virtual std::string Normalize(const std::string& number) = 0;
  virtual std::string Canonical(const std::string& number) = 0;
};

inline constexpr char kTpxApiMessageName[] = "wm_TPXAPI";
inline constexpr char kAgentAppletName[] = "QueueAgent";

class CTpx {
 public:
  using LogSink = std::function<void(const std::string&)>;

  enum Result { kOk = 0, kNotStarted = 4, kLoginFailed = 5, kNoAddress = 6 };

  CTpx(AgentServiceClient& client, AgentDirectory& directory, AgentNumberFormat& numbers,
       LogSink log = {});
  ~CTpx();
  CTpx(const CTpx&) = delete;
  CTpx& operator=(const CTpx&) = delete;

  int Start(std::uint32_t message, const std::string& conversion_folder);
  int Login(const std::optional<std::string>& profile = std::nullopt);
  int Logout();
  // False (and nothing sent) unless logged in.
  bool Send(const std::string& text, std::uint32_t context = 0,
            const std::string& address = "ZVK:ACD");

  std::optional<std::string> ReadUserAttribute(const std::string& user, const std::string& field);
  bool WriteUserAttribute(const std::string& user, const std::string& field,
                          const std::string& value);
  std::optional<std::string> ReadGroupAttribute(const std::string& group,
                                                const std::string& field);
  std::optional<std::string> ReadParameter(const std::string& cls, const std::string& value,
                                           const std::string& key);
  std::optional<std::string> ReadServiceText(const std::string& key, const std::string& language);
  bool HasPrivilege(const std::string& privilege);
  bool StartDbSync();
  std::optional<std::string> FindUserByNumber(const std::string& number);
  std::string DisplayNumber(const std::string& stored);
  std::string NormalizeNumber(const std::string& entered);
  std::string CanonicalNumber(const std::string& number);

  // The queues the client library fills; each call takes the oldest entry.
  std::optional<AgentServiceClient::DbSyncNotice> NextDbSync() { return client_.DbSyncGet(); }
  std::optional<AgentServiceClient::Transaction> NextTransaction() {
    return client_.TransactionGet();
  }
  std::optional<AgentServiceClient::Reply> NextReply() { return client_.TransactionGetReply(); }
  // Acknowledges a received transaction: empty text, status 1.
  bool Acknowledge(void* handle) { return client_.TransactionReplySimple(handle, "", 1); }
  std::string ErrorText(std::uint32_t code) { return client_.ErrorText(code); }

  int ClientState() { return client_.State(); }
  bool Started() const { return started_; }
  bool DbSynchronised() const { return db_synchronised_; }
  void SetDbSynchronised(bool on) { db_synchronised_ = on; }
  bool PromptFlag() const { return prompt_; }
  void SetPromptFlag(bool on) { prompt_ = on; }
  const std::string& Profile() const { return profile_; }
  std::vector<std::string> StoredProfiles() { return client_.StoredProfiles(); }
  void SetProfile(const std::string& p) { profile_ = p; }
  const std::string& ReplyAddress() const { return reply_address_; }
  const std::string& ServerNode() const { return server_node_; }
  const std::string& UserName() const { return user_name_; }
  void Log(const std::string& text) const;

 private:
  AgentServiceClient& client_;
  AgentDirectory& directory_;
  AgentNumberFormat& numbers_;
  LogSink log_;
  std::string profile_;
  bool started_ = false;
  bool db_synchronised_ = false;
  bool prompt_ = false;
  std::string reply_address_;
  std::string server_node_;
  std::string user_name_;
};

// Trims a directory value to the 63 characters a field holds.
std::string AgentFieldValue(const std::string& value);

}  // namespace agentpanel
