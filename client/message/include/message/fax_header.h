// The fax header lines of a message: up to three user templates ("FaxLine1" to "FaxLine3" under
// the user's "GUI" key) with %-placeholders expanded from the message's journal record, handed to
// the fax and text views when they print, so that a printout carries the message's details.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "directory/journal_record.h"
#include "uicommon/header_footer.h"

namespace message {

// The header record the printing view receives.
struct FaxHeaderLines {
  std::int32_t active = 0;      // 1 when a header is to be printed
  std::int32_t headerSet = 0;   // 1 when the user setting "PrHdrSet" is 1
  std::int32_t overprint = 0;   // the user setting "FaxOverPrint"
  std::int32_t lineCount = 0;   // expanded, non-empty lines (0 to 3)
  char lines[3][512] = {};
  std::int32_t recipientLine = -1;  // the line in which "%rec" was expanded; -1 none
};

// What a template may name beyond the record itself: the texts the message window shows.
struct HeaderSource {
  const directory::JRNREC* record = nullptr;
  std::string sender;        // the sender's display name ("%org")
  std::string toText;        // the To display text ("%rec")
  std::string ccText;        // the CC display text
  std::vector<std::string> attachments;  // names of the attachments ("%att")
  std::string dateText;      // the record's date in local time ("%do"); from the record when empty
};

// Expands a template into out (size characters with the terminator; at most size - 1 written,
// always terminated; below 2 gives ""). Keywords after "%" compare without case, tried in their
// fixed order and recognised by their first letters ("%subject" is "%subj" and "ect"); "%%"
// writes "%", "%p" and "%P" write the bytes 1 and 2 (page number and count for the painter), "%to"
// writes nothing, and "%" before any other character writes that character. "%rec" stores the
// current line index in *recipientLine when given. Returns the number of characters written.
int ExpandHeaderTemplate(char* out, const char* tmpl, int size, const HeaderSource& source,
                         int lineIndex = 0, std::int32_t* recipientLine = nullptr);

// The header settings of the user.
struct HeaderSettings {
  std::uint32_t prHdrSet = 0;
  bool overprint = false;
  std::string templates[3];  // "FaxLine1" to "FaxLine3"; empty gives no line
};
// Reads "FaxLine1" to "FaxLine3" from the "GUI" subkey of the user's application key into
// settings (a missing value gives an empty template).
void ReadHeaderTemplates(HeaderSettings& settings);

// Fills the record for a message (the record's active field is cleared first). Without a record
// with a message id nothing more is done and the answer is 0; else 1, with the lines filled when
// prHdrSet is not 0. The caller marks the message printed.
int FillFaxHeader(FaxHeaderLines& header, const HeaderSource& source, const HeaderSettings& settings);

class MessageJournal;
// The answer to the printing view's header request: FillFaxHeader, and in any case the message's
// printed flag (4) set on the server when not yet set.
int RequestFaxHeader(FaxHeaderLines& header, const HeaderSource& source, const HeaderSettings& settings,
                     MessageJournal& journal);

// The record in the form the header painter takes (the print-banner record of the views' print
// notification): the lines as a header block at the top of the page, the recipient line the one
// that may wrap. An inactive record gives no lines.
HeaderFooterInfo ToHeaderFooterInfo(const FaxHeaderLines& header);

// The text of a result code (0 "Undefined" ... 6 "In Mailbox", other "Invalid").
const char* ResultCodeText(std::uint32_t code);

}  // namespace message
