// The panel's texts (messages, tooltips, menu entries, column headers, notices): the string
// table of the panel's resource script (res/agentpanel.rc), read by identifier in the thread's
// language. The panel's narrow texts are in the thread's ANSI code page; `AgentWide` turns them
// into window text.
#pragma once

#include <cstddef>
#include <string>

namespace agentpanel {

enum AgentTextId : int {
  kTextAbout = 101,               // the system menu's About entry
  kTextCallerLabels = 102,        // "Caller:" and "Called party:", one per line
  kTextPriorityNames = 105,       // threshold,name,threshold,name,...
  kTextPages = 106,               // the tab's pages, separated by "|"
  kTextRemaining = 109,           // "%d seconds remaining"
  kTextWrapUpNotice = 110,        // caller and seconds of the automatic wrap-up
  kTextColumns = 111,             // the campaign list's columns, separated by "|"
  kTextNotClassified = 112,       // the class list's first entry
  kTextCustomize = 113,           // the Finished and Error menus' last entry
  kTextCustomizeFinished = 114,   // caption of the customise window for finished texts
  kTextCustomizeFailed = 115,     // ... for failed texts
  kTextUnknownCaller = 116,
  kTextTitle = 117,               // the panel's title and the caption of its messages
  kTextNotice = 118,              // the status bar's fixed notice
  kTextWaitingTime = 119,         // "%u sec"
  kTextOff = 120,                 // Messages and Campaigns while off
  kTextServerLanguage = 200,      // the language of the server's numbered texts
  kTextBreak = 201,               // the Not Ready menu's first entry
  kTextFaxes = 500,               // none, one, many (500 to 502)
  kTextVoiceMails = 503,          // 503 to 505
  kTextEmails = 506,              // 506 to 508
  kTextCampaignItems = 509,       // 509 to 511
  kTextCampaignsOff = 512,
  kTextAcdCalls = 513,            // 513 to 515
  kTextIncomingCall = 516,
  kTextOutgoingCall = 517,
  kTextSynchronising = 518,
  kTextMessagesOff = 519,
  kTextSynchronised = 529,
  kTextClassSend = 530,           // the class button's tooltip
  kTextAverageWait = 1013,        // "%d sec(s)"
};

// Text `id` of the string table in the thread's language, UTF-8; empty when the program carries
// no such text. Messages use their message number as text identifier (1002 to 1022, 1260).
std::string AgentText(int id);

// Piece `index` of text `id` whose pieces are separated by `separator`; empty when absent.
std::string AgentTextPiece(int id, std::size_t index, char separator);

}  // namespace agentpanel
