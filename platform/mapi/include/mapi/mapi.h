// Simple MAPI as a program loads it from the mail library ("MAPI32.DLL") at run time: the
// types, constants and signatures of the calls used here.
#pragma once

#include "win32/types.h"

namespace mapi {

using LHANDLE = ULONG_PTR;
using FLAGS = ULONG;

// One sender or recipient of a message; MapiMessage points to these through lpOriginator and
// lpRecips.
struct MapiRecipDesc {
  ULONG ulReserved;
  ULONG ulRecipClass;
  LPSTR lpszName;
  LPSTR lpszAddress;
  ULONG ulEIDSize;
  LPVOID lpEntryID;
};

struct MapiFileDesc {
  ULONG ulReserved;
  ULONG flFlags;
  // Character index in the note text where the attachment is shown; all bits set, that is
  // (ULONG)-1, means no place in the text is given.
  ULONG nPosition;
  LPSTR lpszPathName;
  LPSTR lpszFileName;
  LPVOID lpFileType;
};

struct MapiMessage {
  ULONG ulReserved;
  LPSTR lpszSubject;
  LPSTR lpszNoteText;
  LPSTR lpszMessageType;
  LPSTR lpszDateReceived;
  LPSTR lpszConversationID;
  FLAGS flFlags;
  MapiRecipDesc* lpOriginator;
  // Number of elements in the array at lpRecips; nFileCount does the same for lpFiles, so set each
  // count together with its pointer.
  ULONG nRecipCount;
  MapiRecipDesc* lpRecips;
  ULONG nFileCount;
  MapiFileDesc* lpFiles;
};

inline constexpr ULONG SUCCESS_SUCCESS = 0;
inline constexpr FLAGS MAPI_LOGON_UI = 0x00000001;
inline constexpr FLAGS MAPI_DIALOG = 0x00000008;
inline constexpr FLAGS MAPI_PASSWORD_UI = 0x00020000;
// Belongs in MapiMessage::flFlags, not in a call's flags argument, where the same bit 0x1 reads as
// MAPI_LOGON_UI.
inline constexpr FLAGS MAPI_UNREAD = 0x00000001;

using LPMAPISENDMAIL = ULONG (*)(LHANDLE session, ULONG_PTR uiParam, MapiMessage* message, FLAGS flags,
                                 ULONG reserved);
using LPMAPILOGON = ULONG (*)(ULONG_PTR uiParam, LPSTR profileName, LPSTR password, FLAGS flags, ULONG reserved,
                              LHANDLE* session);
using LPMAPILOGOFF = ULONG (*)(LHANDLE session, ULONG_PTR uiParam, FLAGS flags, ULONG reserved);

}  // namespace mapi
