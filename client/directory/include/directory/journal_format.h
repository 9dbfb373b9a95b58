// Journal field formatting: one field of a journal record as display text, an icon number, or
// the raw sort value; the texts of services, transport states, document formats, priorities and
// the "deleted by" phrase; the classification of an address into a service; sort classes; the
// outbox list filter; captions of directory fields.
//
// Dates: style 2 is "DD.MM.YYYY hh:mm", style 0 "DD.MM.YYYY hh:mm:ss".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "directory/journal_record.h"
#include "foundation/smi_date.h"

namespace directory {

// Service bits.
inline constexpr std::uint32_t kServiceEmail = 1;
inline constexpr std::uint32_t kServiceSmtp = 0x10000;

// The text of the field (at most 255 characters) and its icon (-1: none). In raw mode the fields
// with a sort value (2, 3, 99 dates of 8 bytes; 4, 16, 18, 19, 20, 21, 24 numbers) give their
// binary value instead, in `raw` (4 bytes little-endian for numbers); 22 gives nothing.
struct FieldResult {
  std::string text;
  int icon = -1;
  std::string raw;  // raw mode only
};
FieldResult FormatJournalField(int field, const JRNREC& record, bool rawMode = false);
// The C form: the text into a buffer of at least 256 characters (raw mode: the binary value).
char* FormatJournalField(int field, const JRNREC& record, char* out, int* icon, bool rawMode);

// 2 date (fields 2, 3, 99), 1 number (4, 16, 18, 19, 20, 21, 22, 24, 25), 3 text.
int GetSortClass(int field);
std::uint32_t ServiceOfAddress(const char* address);
std::uint32_t GetJournalEntryService(std::uint32_t kind, const JRNREC& record);
std::string GetJournalServiceText(std::uint32_t service);
std::string GetTransportStateText(std::uint32_t state);
std::string GetDocumentFormatText(std::uint32_t format);
std::string GetPriorityText(std::uint32_t priority);
void FormatDeletedBy(std::uint16_t word, std::string& out, bool sentence);
std::string FormatStateText(const JRNREC& record);
std::string FormatShortStateText(const JRNREC& record);
bool IsInOutboxList(int listKind, const JRNREC& record);
// The status text of an entry: the text of its status id when it carries one, else the stored text.
std::string GetEntryStatusText(const JRNREC& record);

// The interface language's column of the field descriptions ("ENGLISH" by default).
void SetFieldDescriptionLanguage(const std::string& language);
std::string GetFieldDescription(const char* fieldName);
std::string GetFieldCaption(const char* fieldName);

// The date texts of the journal fields.
std::string FormatJournalDate(const SmiDate& date, int style);

}  // namespace directory
