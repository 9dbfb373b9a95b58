// The message-list items of the views, built from the journal record maps, and the short preview
// texts of the autopreview: a cache of the 40 most recent and the MidText section of the per-user
// settings file. Used on the user-interface thread; every map access takes the map's mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_entries/file_object.h"
#include "directory/journal_record.h"
#include "foundation/smi_date.h"

namespace mailbox {

// The items are journal entries (CFileObject kinds 41, 42, 43): number = message id, kFileQueued =
// a pending send job, key = the inbox folder as text, sort = the sort column's value.
inline constexpr std::uint32_t kFilterUnread = kFileFilterUnread;
inline constexpr std::uint32_t kFilterFlagged = kFileFilterFlagged;

// The journal walk of the journal view: the entry after (folder, message id) of the user's
// journal, false at the end. Null restores the default, the journal walk request
// (JournalNextEntry).
using JournalWalker = std::function<bool(const std::string& userAddress, int walkKind, std::uint32_t folder,
                                         std::uint32_t mid, directory::JRNREC& entry, std::uint16_t box)>;
void SetJournalWalker(JournalWalker walker);

// Fills `items` (emptied first) for a list kind: 7 an inbox folder, 8/63/64 the outbox lists (64
// with the pending send jobs after), 9 the messages of one contact (`contact` is its user id), 28
// the journal view. `sortColumn` -1: no sort values.
void FillMidList(int listKind, std::uint32_t folder, int sortColumn, std::vector<std::unique_ptr<CFileObject>>& items,
                 const std::string& contact, std::uint32_t filterFlags);
// The sort value of a record for a column, of the column's sort class.
CFileObject::SortValue SortValueOf(const directory::JRNREC& record, int sortColumn);

// Opens a message for the preview: a send document of the inbox entry in view mode 3 that frees
// itself, with `fetch` asking the server for the document first. The main frame installs it;
// without one nothing is opened.
using PreviewOpener = std::function<void(std::uint32_t mid, bool fetch)>;
void SetPreviewOpener(PreviewOpener opener);

// Content types of the autopreview.
inline constexpr int kPreviewText = 4;
inline constexpr int kPreviewFax = 16;
inline constexpr int kPreviewVoice = 64;
inline constexpr int kPreviewOther = 0x40000;

// The preview text of a message and its place in the cache; the content type, 0 when there is
// nothing to show yet (the message is then opened or fetched for the preview once).
int GetAutopreviewText(std::uint32_t mid, std::string& text, int& index);
// Writes the MidText value of a message from its content file and its document format; the
// inbox map's copy remembers the content type. False when the settings file cannot be written.
bool StoreMidText(const std::string& contentFile, std::uint32_t mid, std::uint32_t format);
// The MidText value StoreMidText writes for a file's content and format.
std::string MidTextValue(const std::string& contentFile, std::uint32_t format);
// Empties the autopreview cache (tests, logout).
void ClearAutopreviewCache();

}  // namespace mailbox
