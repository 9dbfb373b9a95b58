// The client's event bus: the registered messages "VELDRA!", "VELDRAJOURNAL!" and
// "TRAY_COMMUNICATIONS", every event code of "VELDRA!" (the main frame's and the ones that views
// and dialogs receive) and the payload each code carries.
//
// A code with a heap payload is posted with PostVeldra and the payload travels in the window
// core's owning envelope: the receiver takes it with TakeVeldra; when the target window is gone
// before the message is handled, or the handler does not take it, the payload is destroyed, and a
// plain number in lParam is never taken for a payload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "afxstr.h"
#include "win32/message.h"
#include "win32/postpayload.h"
#include "win32/winuser.h"

class CSendDoc;
class CFileObject;

namespace veldra {

// Registers the three messages in this order (once per process; later calls return at once).
void RegisterEventMessages();
// The ids; 0 until RegisterEventMessages ran.
UINT VeldraMessage();
UINT JournalMessage();
UINT TrayMessage();

// "VELDRA!" codes (wParam).
enum class Ev : WPARAM {
  // The main frame's codes.
  DocumentReceived = 0,      // relayed to listeners with the mid
  DocumentFetched = 1,       // relayed to listeners with the mid
  ReportReceived = 2,
  DbSyncNotice = 3,
  TransactionIn = 4,
  TransactionReply = 5,
  ConnectionLost = 6,        // error code
  UpdateVersionKnown = 7,    // 0, 2 or 3
  UpdateProgress = 8,        // low word files done, high word file count
  UpdateDownloadEnded = 9,   // 0 or error code
  ServiceWarning = 10,       // error code
  WarningCleared = 11,
  SecondSyncQueue = 12,
  ShowCorrespondence = 19,   // line count
  PhoneStateQuery = 20,
  ListViewText = 21,         // CStringA
  OpenLink = 22,             // LinkRecord
  NewMail = 23,              // mid or 0
  NoNewMail = 24,
  IncomingCall = 25,         // call object, owned by telephony
  CallEnded = 26,
  DayChanged = 27,
  UserDatabaseOpened = 28,
  FolderChanged = 29,        // folder id
  FolderNewMailCount = 30,   // folder id
  SendJobEnded = 31,         // CSendDoc, freed by the frame
  AllDatabasesSynced = 32,
  RefreshAll = 33,
  FirstSyncDone = 35,
  SystemDbSynced = 36,
  MailTo = 38,               // CStringA
  PhoneNotMonitorable = 43,  // reason
  PhoneRings = 44,           // call object, owned by telephony
  StartLogin = 45,
  PhoneStateChanged = 46,    // 5 or 1
  OpenSendDoc = 49,          // CSendDoc, owned by the document once opened
  FaxViewClosed = 50,
  LoginDialog = 51,
  PrintMessage = 52,         // JournalNotice
  PrintDone = 53,
  PrintProgress = 54,        // sent: the sender's print dialog or null, not owned
  ForwardMessage = 55,       // the send job, owned by the poster
  LayoutsUpdated = 57,
  PrintFromEditor = 58,      // JournalNotice
  CloseHidden = 59,
  CallNotifyOther = 66,      // CStringA address
  CallNotify = 67,           // CStringA address
  CallNotifyEndOther = 68,   // CStringA address
  CallNotifyEnd = 69,        // CStringA address
  SendFile = 70,             // CStringA path
  SendWithArguments = 71,    // SendWithArgumentsRecord
  OpenDocument = 72,         // CStringA path
  LogoutFinished = 73,
  // The wait for the number conversion engine ended (1 ready, 0 not): the delivery reports held
  // for it are matched now, in their order of arrival.
  NumberEngineWaitEnded = 77,
  // A reading thread's list of inbox or outbox updates (its payload type belongs to the mailbox
  // module, which declares it).
  JournalUpdates = 81,
  SwitchLayout = 38177,      // n: layout n+1

  // Codes that views and dialogs receive (never the frame).
  EntryRefresh = 17,
  EntryRefreshOther = 18,
  ContactToAdd = 48,         // CFileObject, freed by the view
  PresenceRefresh = 61,
  Refill = 63,
  PhoneViewText = 64,        // CStringA, freed by the view
  NamesReady = 65,
  JournalRefresh = 74,
  JournalReload = 75,
  // The agenda's "an entry changed" (the name), a code of its own so that the frame's relayed
  // codes 0 and 1, which carry a mid, are never taken for it.
  AgendaEntryChanged = 76,   // std::string
  NewFolderSelection = 35949,
};

// "VELDRAJOURNAL!" codes. Every one carries a JournalNotice.
enum class JournalEv : WPARAM {
  AddOrUpdate = 1,  // the entry is new or unchanged in its box
  Changed = 2,      // the entry changed
  NewRow = 3,       // a new folder entry (the notice's box field carries the folder type)
};

// The 12-byte journal notice: message id, box kind (41 inbox, 42 outbox, 43 server journal) or
// folder type, and the detail of the journal update (0 when none).
struct JournalNotice {
  std::uint32_t mid = 0;
  std::uint32_t box = 0;
  std::uint32_t detail = 0;
};

// Code 71: what the automation object's SendWithArguments passes on. The list fields separate
// their items with ";" (one display name per attachment file).
struct SendWithArgumentsRecord {
  CStringA subject;
  CStringA body;
  CStringA recipients;
  CStringA attachmentFiles;
  CStringA attachmentNames;
  std::int32_t flags = 0;
  std::int32_t option = 0;
};

// Code 22: a link to open.
struct LinkRecord {
  CStringA link;
};

// What a journal view does with a row for a "VELDRAJOURNAL!" notice.
enum class JournalRowAction { None, AddOrUpdate, Remove, AddRow };
// Codes 1 and 2: an entry that left the view's box loses its row, else its row is added or
// updated. Code 3 adds a row (its box field is a folder type, not a box).
JournalRowAction RowActionFor(JournalEv code, bool entryInBox);

// ---- Payload types per code --------------------------------------------------------------------

// void: lParam is a plain value.
template <Ev C>
struct EvPayload {
  using type = void;
};
#define VELDRA_EV_PAYLOAD(code, T) \
  template <>                      \
  struct EvPayload<Ev::code> {     \
    using type = T;                \
  }
VELDRA_EV_PAYLOAD(ListViewText, CStringA);
VELDRA_EV_PAYLOAD(OpenLink, LinkRecord);
VELDRA_EV_PAYLOAD(SendJobEnded, CSendDoc);
VELDRA_EV_PAYLOAD(MailTo, CStringA);
VELDRA_EV_PAYLOAD(OpenSendDoc, CSendDoc);
VELDRA_EV_PAYLOAD(PrintMessage, JournalNotice);
VELDRA_EV_PAYLOAD(PrintFromEditor, JournalNotice);
VELDRA_EV_PAYLOAD(CallNotifyOther, CStringA);
VELDRA_EV_PAYLOAD(CallNotify, CStringA);
VELDRA_EV_PAYLOAD(CallNotifyEndOther, CStringA);
VELDRA_EV_PAYLOAD(CallNotifyEnd, CStringA);
VELDRA_EV_PAYLOAD(SendFile, CStringA);
VELDRA_EV_PAYLOAD(SendWithArguments, SendWithArgumentsRecord);
VELDRA_EV_PAYLOAD(OpenDocument, CStringA);
VELDRA_EV_PAYLOAD(ContactToAdd, CFileObject);
VELDRA_EV_PAYLOAD(PhoneViewText, CStringA);
VELDRA_EV_PAYLOAD(AgendaEntryChanged, std::string);
#undef VELDRA_EV_PAYLOAD

template <Ev C>
using EvPayloadT = typename EvPayload<C>::type;
template <Ev C>
inline constexpr bool kEvOwnsPayload = !std::is_void_v<EvPayloadT<C>>;

// Posts a code with a heap payload; the payload is destroyed when it cannot be delivered.
template <Ev C>
  requires kEvOwnsPayload<C>
BOOL PostVeldra(HWND to, std::unique_ptr<EvPayloadT<C>> payload) {
  return win32::PostOwnedMessage(to, VeldraMessage(), static_cast<WPARAM>(C), std::move(payload));
}
// Posts a code whose lParam is a plain value.
template <Ev C>
  requires(!kEvOwnsPayload<C>)
BOOL PostVeldra(HWND to, LPARAM value = 0) {
  return PostMessageW(to, VeldraMessage(), static_cast<WPARAM>(C), value);
}
// The receiver's side: the payload of this code, or null when lParam carries none of its type.
template <Ev C>
  requires kEvOwnsPayload<C>
std::unique_ptr<EvPayloadT<C>> TakeVeldra(LPARAM lParam) {
  return win32::TakePostedPayload<EvPayloadT<C>>(lParam);
}

BOOL PostJournal(HWND to, JournalEv code, std::unique_ptr<JournalNotice> notice);
inline std::unique_ptr<JournalNotice> TakeJournalNotice(LPARAM lParam) {
  return win32::TakePostedPayload<JournalNotice>(lParam);
}

}  // namespace veldra
