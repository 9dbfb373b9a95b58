// Mail tracking: the receipts a sent message requests (delivery, non-delivery, read, non-read)
// with their defaults on a page of the options sheet and a per-message override, and the user's
// answer to other senders' read-receipt requests, kept in the user's directory record
// ("READRCPT_MODE", one digit 0 to 2).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "afxdlgs.h"

class COptions;

namespace message {

// The directory access of the answer: read and write "READRCPT_MODE" of a user's record.
struct ReadReceiptStore {
  std::function<bool(const std::string& user, std::string& value)> read;
  std::function<bool(const std::string& user, const std::string& value)> write;
  // The user record in the public directory.
  static ReadReceiptStore Default();
};

// The stored digit; false when missing, longer than one character or outside 0 to 2.
bool GetReadReceiptMode(const ReadReceiptStore& store, const std::string& user, int& mode);
// Refuses an empty user and modes above 2; writes nothing when the stored value reads back equal.
bool SetReadReceiptMode(const ReadReceiptStore& store, const std::string& user, int mode);

// The four receipts of a message, in the order of the dialogs.
struct TrackingChoice {
  BOOL delivery = FALSE, nonDelivery = FALSE, read = FALSE, nonRead = FALSE;
  bool operator==(const TrackingChoice&) const = default;
};
TrackingChoice DefaultTracking(const COptions& options);
// The send record's flag bits of a choice (0x100, 0x200, 0x400, 0x800).
std::uint32_t TrackingFlags(const TrackingChoice& choice);

// The tracking state a send document keeps for its message.
struct MessageTracking {
  bool own = false;  // the message has its own choice
  TrackingChoice choice;
  // The message's own choice when it has one, else the defaults.
  TrackingChoice Effective(const COptions& options) const { return own ? choice : DefaultTracking(options); }
};

// The options page "Mail Tracking". Saving stores the four defaults into the options, the answer
// into the directory, and then lets the session check its correlation store (afterSave).
class CPageOptionsTracking : public CPropertyPage {
  DECLARE_DYNCREATE(CPageOptionsTracking)

 public:
  CPageOptionsTracking();
  CPageOptionsTracking(COptions& options, std::string user, ReadReceiptStore store,
                       std::function<void()> afterSave);

  int m_delivery = 0, m_nonDelivery = 0, m_read = 0, m_nonRead = 0;
  // The answer: 0 to 2. The box has two states; a stored 2 shows checked and is kept while the
  // box stays checked.
  int m_replyMode = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnApply() override;
  afx_msg void OnBoxClicked();
  DECLARE_MESSAGE_MAP()

 private:
  COptions* m_options = nullptr;
  std::string m_user;
  ReadReceiptStore m_store;
  std::function<void()> m_afterSave;
};

// The per-message dialog "Mail Tracking".
class CDlgTracking : public CDialog {
 public:
  explicit CDlgTracking(CWnd* parent = nullptr);
  int m_delivery = 0, m_nonDelivery = 0, m_read = 0, m_nonRead = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};

// The command "E-Mail Tracking..." of a message: the dialog filled from the message's choice (or
// the defaults); OK makes its values the message's own choice, Cancel changes nothing. True
// after OK.
bool EditMessageTracking(MessageTracking& tracking, const COptions& options, CWnd* parent = nullptr);

}  // namespace message
