// Q&A URL templates of an ACD group: a web address with placeholders such as {CALLERNAME},
// stored in the group's directory entry in chunks of 63 characters and built into the final
// address from the values of a call, a campaign call or a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "configurator/interfaces.h"

namespace configurator {

// Values of a call (kind 1) or campaign call (kind 3); `campaign` is used by kind 3 only.
struct QaCallValues {
  std::int32_t callId = 0, acdId = 0;
  std::string group, campaign, callerName, calledName, caller, called;
  std::int32_t waitingTime = 0;
  std::string agentName, agentId, agentPhone, agentUserId, serverName;
};

// Values of a message (kind 2); the receive time is formatted by the caller's date format.
struct QaMessageValues {
  std::int32_t mid = 0;
  std::string group, service, originator, agentName, agentId, agentUserId;
  std::int32_t agentMid = 0;
  std::string serverName;
  std::int32_t receiveTime = 0;  // the 32-bit time value of the receipt
};

class CQaUrl {
 public:
  enum Kind { kNone = 0, kCall = 1, kMessage = 2, kCampaign = 3 };
  static constexpr int kChunks = 14;
  static constexpr std::size_t kChunkLength = 63;
  static constexpr int kUrlEncoding = 2;

  CQaUrl(std::uintptr_t context, int type, int mode);
  virtual ~CQaUrl() = default;

  virtual bool ReadDbEntry(const std::string& cls, const std::string& cv, const std::string& key, std::string& value);
  virtual bool WriteDbEntry(const std::string& cls, const std::string& cv, const std::string& key,
                            const std::string& value);
  virtual bool DeleteDbEntry(const std::string& cls, const std::string& cv, const std::string& key);

  bool ReadDbObject(const std::string& group);
  bool WriteDbObject(const std::string& group);
  bool DeleteDbObject(const std::string& group);

  bool SetTemplate(const std::string& text);
  const std::string& Template() const { return text_; }
  std::uint32_t UsedMask() const { return mask_; }
  bool IsEmpty() const { return text_.empty(); }
  int Type() const { return type_; }
  std::uintptr_t Context() const { return context_; }

  int PlaceholderCount() const;
  std::string PlaceholderName(int index) const;
  // The flag bit of a row of the kind's placeholder table (0 for none).
  std::uint32_t PlaceholderBit(int index) const;
  std::string NameByBit(std::uint32_t bit) const;

  // The address built from the values (none: placeholders dropped); `dateFormat` formats a
  // message's receive time (empty: the default). Nothing for an object without a kind.
  std::optional<std::string> Build(const QaCallValues* call, const QaMessageValues* message,
                                   const std::string& dateFormat = {}) const;

  // The kind of a stored key of class "GROUPATTR" (kNone for any other).
  static int KindOfKey(const std::string& cls, const std::string& key);
  // The key of a chunk (1 to 14) of the kind.
  std::string ChunkKey(int chunk) const;

 private:
  struct Occurrence {
    int index;      // row of the kind's placeholder table
    std::size_t at; // position in the literal text
  };
  bool Parse();
  void Clear();
  std::string ValueOf(int index, const QaCallValues* call, const QaMessageValues* message,
                      const std::string& dateFormat) const;

  std::uintptr_t context_;
  int type_;
  int mode_;
  std::string text_;
  std::string literal_;  // the text without its placeholders
  std::vector<Occurrence> occurrences_;
  std::uint32_t mask_ = 0;
};

// Encodes a built address as the Q&A URL expects: byte 0x01 becomes "%", the blank "+", the
// reserved bytes %XX, control bytes are dropped.
std::string QaUrlEncode(const std::string& text);

// A template stored through the correlation database of the server connection (the server's
// own directory: empty database name). The owner keeps the interface alive.
class QandAURL final : public CQaUrl {
 public:
  QandAURL(ICorrelationDatabase* database, int type) : CQaUrl(0, type, 0), database_(database) {}
  bool ReadDbEntry(const std::string& cls, const std::string& cv, const std::string& key, std::string& value) override;
  bool WriteDbEntry(const std::string& cls, const std::string& cv, const std::string& key,
                    const std::string& value) override;
  bool DeleteDbEntry(const std::string& cls, const std::string& cv, const std::string& key) override;

 private:
  ICorrelationDatabase* database_;
};

}  // namespace configurator
