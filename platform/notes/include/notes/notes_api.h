// The Notes C API functions the launcher loads from "nnotes.dll" at run time: their types,
// constants and signatures.
#pragma once

#include <cstdint>

namespace notes {

using STATUS = std::uint16_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using DBHANDLE = std::uint32_t;
using NOTEHANDLE = std::uint32_t;
using DHANDLE = std::uint32_t;
using HCOLLECTION = std::uint16_t;
using NOTEID = std::uint32_t;

// A STATUS is 16 bits wide, and zero means success.
inline constexpr STATUS NOERROR = 0;

// Two 32-bit words, 8 bytes in all. The structures below are built from it and cross the border to
// the DLL, so field order and widths must stay as they are.
struct TIMEDATE {
  DWORD Innards[2];
};
struct UNID {
  TIMEDATE File;
  TIMEDATE Note;
};
// Takes 8 + 8 + 4 + 8 = 28 bytes without padding, since no field needs more than 4-byte alignment.
// Its first 16 bytes are laid out like a UNID.
struct ORIGINATORID {
  TIMEDATE File;
  TIMEDATE Note;
  DWORD Sequence;
  TIMEDATE SequenceTime;
};
// The two WORDs together fill 4 bytes, so Cutoff starts at byte 12 without padding and the whole
// takes 20 bytes.
struct DBREPLICAINFO {
  TIMEDATE ID;
  WORD Flags;
  WORD CutoffInterval;
  TIMEDATE Cutoff;
};

inline constexpr WORD NOTE_CLASS_VIEW = 0x0008;
// NSFNoteGetInfo takes a bare void* and no size, so with this member the caller must pass room for
// a whole ORIGINATORID.
inline constexpr WORD _NOTE_OID = 2;  // NSFNoteGetInfo: the note's ORIGINATORID
// The two modes of OSTranslate, between the LMBCS text that Notes uses and the platform's
// character set. Its lengths are WORDs, so one call handles at most 65535 bytes.
inline constexpr WORD OS_TRANSLATE_LMBCS_TO_NATIVE = 1;
inline constexpr WORD OS_TRANSLATE_NATIVE_TO_LMBCS = 0;
inline constexpr WORD UPDATE_FORCE = 0x0001;
inline constexpr WORD OPEN_NOUPDATE = 0x0000;
// SECKFMGetUserName is given no buffer length, so the caller must provide the full size
// beforehand.
inline constexpr WORD MAXUSERNAME = 256;
// The same holds for the path that OSPathNetConstruct writes.
inline constexpr WORD MAXPATH = 256;

using NotesInitIniFn = STATUS (*)(char* iniName);
using SECKFMGetUserNameFn = STATUS (*)(char* userName);
using OSPathNetConstructFn = STATUS (*)(const char* port, const char* server, const char* file, char* path);
using NSFDbOpenFn = STATUS (*)(const char* path, DBHANDLE* db);
using NIFFindDesignNoteFn = STATUS (*)(DBHANDLE db, const char* name, WORD noteClass, NOTEID* id);
using NSFDbCloseFn = STATUS (*)(DBHANDLE db);
using NSFNoteCloseFn = STATUS (*)(NOTEHANDLE note);
using NIFOpenCollectionFn = STATUS (*)(DBHANDLE viewDb, DBHANDLE dataDb, NOTEID viewNote, WORD flags,
                                       DHANDLE unreadTable, HCOLLECTION* collection, NOTEHANDLE* viewNoteHandle,
                                       UNID* viewUnid, DHANDLE* collapsedList, DHANDLE* selectedList);
using NSFNoteOpenFn = STATUS (*)(DBHANDLE db, NOTEID id, WORD flags, NOTEHANDLE* note);
using NSFNoteGetInfoFn = void (*)(NOTEHANDLE note, WORD member, void* value);
using NSFNoteCreateFn = STATUS (*)(DBHANDLE db, NOTEHANDLE* note);
using NSFItemGetTextFn = WORD (*)(NOTEHANDLE note, const char* item, char* buffer, WORD size);
using NSFItemSetTextFn = STATUS (*)(NOTEHANDLE note, const char* item, const char* text, WORD length);
using NSFNoteAttachFileFn = STATUS (*)(NOTEHANDLE note, const char* item, WORD itemLength, const char* path,
                                       const char* originalName, WORD encoding);
using NSFNoteUpdateFn = STATUS (*)(NOTEHANDLE note, WORD flags);
using NIFUpdateCollectionFn = STATUS (*)(HCOLLECTION collection);
using NIFCloseCollectionFn = STATUS (*)(HCOLLECTION collection);
using NSFDbReplicaInfoGetFn = STATUS (*)(DBHANDLE db, DBREPLICAINFO* info);
using NotesTermFn = void (*)();
using OSTranslateFn = WORD (*)(WORD mode, const char* in, WORD inLength, char* out, WORD outLength);

}  // namespace notes
