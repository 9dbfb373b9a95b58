// Address book files (tab-separated text: a header line "USER_6" or "USER", "NAME", optionally
// "PRIVATE_DB", then key names; one user per line, every cell followed by a tab, CR LF) and the
// write side of the client's directory code: single fields written with the directory's
// encoding, normalisation and uniqueness rules; users deleted with their voice-mail greetings;
// the contact window of a message's peer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "directory/journal_record.h"

namespace directory {

class DbaObject;

// Result codes of SetDirectoryField.
inline constexpr int kFieldUnchanged = 0;
inline constexpr int kFieldWritten = 1;
inline constexpr int kFieldDeleted = 2;
inline constexpr int kFieldWriteFailed = -1;
inline constexpr int kFieldDeleteFailed = -2;
inline constexpr int kFieldValueTaken = -3;
inline constexpr int kFieldNotNormalized = -5;

// Writes one field. `properties` 0 looks the key's properties up. A unique value held by another
// object is reported to `asking` (may be null) with the holder's database, result -3. With
// `checkOnly` nothing is written (1 when it would be). "PASSWORD" gets its change time, "PIN"
// also stores "VM_PIN_UPDATED"; a phone-number key stores the normalised number and the value as
// entered under its "#" companion.
int SetDirectoryField(const char* domain, const char* className, const char* classValue, const char* keyName,
                      const char* value, bool encode, std::uint32_t properties, DbaObject* asking, bool checkOnly,
                      bool ansi);

// Imports an address book; false when the file cannot be opened or its header or a field is
// rejected (with a message box naming the line). Lines written before a rejected one stay.
bool ImportAddressBook(const std::string& path, bool plainPasswords, bool overwrite);

// One column of an export: whether it is filled, its key name and the key's property flags.
struct FI {
  bool used = true;
  std::string name;
  std::uint32_t flags = 0;
};
// The columns: "USER_6", "NAME", "PRIVATE_DB", then the keys of the system database's masks
// "PROFILE" and "USER", each once. Keys with the flag 0x400 are left out unless asked for, and
// secret keys (KRYPT, CIPH, CRYPT_SEC) unless `includeSecrets`.
std::vector<FI> ExportColumns(bool includeCompanions, bool includeSecrets);
bool ExportAddressBook(const std::string& path, bool accounts, bool contacts, bool privateDatabase,
                       bool includeCompanions, bool includeSecrets = false);
bool ExportUsers(int database, const char* privateMark, std::FILE* file, bool accounts, bool contacts,
                 const std::vector<FI>& columns);

// The peer of a journal entry resolved; see the header comment of the implementation.
struct AddressWindowResult {
  std::string id;
  bool isPrivate = false;
  bool group = false;
  bool list = false;
  std::string address;
  JRNREC record;
};
bool OpenAddressWindow(std::uint32_t kind, std::uint32_t mid, AddressWindowResult& out, bool openUnresolved,
                       bool forceUnresolved, bool open);

bool DeleteUserObject(const char* user, bool isPrivate);
// The server's voice-mail folder listing, fetched once per run.
struct VoiceFileList {
  bool fetched = false;
  std::vector<std::string> files;
};
bool DeleteUserWithVoiceFiles(const char* user, bool isPrivate, VoiceFileList& list);

}  // namespace directory
