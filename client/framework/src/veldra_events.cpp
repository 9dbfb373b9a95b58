/*
 * Registers three window messages by name and maps journal events to row actions.
 * RegisterWindowMessageW gives the same id for the same name in each program of the session, so
 * separate programs can agree on it. The ids read 0 until RegisterEventMessages has run, so it
 * must come before PostJournal.
 */
#include "client_framework/veldra_events.h"

#include <atomic>
#include <mutex>

#include "win32/message.h"

namespace veldra {
namespace {
std::atomic<UINT> g_veldraMessage{0};
std::atomic<UINT> g_journalMessage{0};
std::atomic<UINT> g_trayMessage{0};
}  // namespace

void RegisterEventMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_veldraMessage = RegisterWindowMessageW(u"VELDRA!");
    g_journalMessage = RegisterWindowMessageW(u"VELDRAJOURNAL!");
    g_trayMessage = RegisterWindowMessageW(u"TRAY_COMMUNICATIONS");
  });
}

UINT VeldraMessage() { return g_veldraMessage.load(); }
UINT JournalMessage() { return g_journalMessage.load(); }
UINT TrayMessage() { return g_trayMessage.load(); }

JournalRowAction RowActionFor(JournalEv code, bool entryInBox) {
  switch (code) {
    case JournalEv::AddOrUpdate:
    case JournalEv::Changed:
      // A change to an entry that isn't in the box takes its row away: Changed with entryInBox
      // false gives Remove.
      return entryInBox ? JournalRowAction::AddOrUpdate : JournalRowAction::Remove;
    case JournalEv::NewRow:
      return JournalRowAction::AddRow;
  }
  return JournalRowAction::None;
}

BOOL PostJournal(HWND to, JournalEv code, std::unique_ptr<JournalNotice> notice) {
  return win32::PostOwnedMessage(to, JournalMessage(), static_cast<WPARAM>(code), std::move(notice));
}

}  // namespace veldra
