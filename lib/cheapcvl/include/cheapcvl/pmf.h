// The PMF container: one file carrying a message's original files, any number of conversion sets
// and its property records. A 48-byte header is followed by 620-byte records, each followed by its
// content; records are only appended, and sets are chained through the set link of their first
// record while the records of a set follow one another through next links. All values are
// little-endian. Texts of records are stored in the OEM code page when the handle says so.
//
// Every walk of a container is bounded: a record must lie inside the file, and a position seen
// twice in one walk (a cycle through set or next links) ends the walk with status 11.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cheapcvl/cvl_stream.h"

inline constexpr std::size_t PMF_HEADER_SIZE = 48;
inline constexpr std::size_t PMF_RECORD_SIZE = 620;
inline constexpr std::size_t PMF_TEXT_SIZE = 256;
inline constexpr char PMF_MAGIC[16] = "PmfFile________";
inline constexpr char PMF_SECTION_ORIGINAL[16] = "OriginalFiles__";
inline constexpr char PMF_SECTION_CONVERTED[16] = "ConvertedFiles_";
inline constexpr char PMF_SECTION_PROPERTY[16] = "PropertyFile___";
inline constexpr std::uint16_t PMF_PROPERTY_TAG = 0x5054;

// Part flags.
enum : std::uint32_t {
  PMF_FLAG_BODY = 0x01,
  PMF_FLAG_ATTACHMENT = 0x02,
  PMF_FLAG_PROPERTY = 0x04,
  PMF_FLAG_ALTERNATIVE = 0x10,
  PMF_FLAG_INLINE = 0x20,
  PMF_FLAG_EMBEDDED = 0x80,
};

// Magic numbers of the extra information given with a conversion.
enum : std::uint32_t { PMF_EXTRA_INFO_2345 = 2345, PMF_EXTRA_INFO_2378 = 2378 };

// The library's description of one file.
struct CVL_FILESPEC {
  char path[PMF_TEXT_SIZE] = {};
  char name[PMF_TEXT_SIZE] = {};
  std::uint32_t format = 0;
  std::uint32_t flags = 0;
  std::uint16_t tag = 0;
};
using CVL_FILELIST = std::vector<CVL_FILESPEC>;

// The file-name part of the description's name, or of its path when the name is empty.
const char* cvl_FileInfoName(const CVL_FILESPEC& file);

// Copies a text into a fixed field, cut to fit and terminated.
void cvl_SetText(char (&field)[PMF_TEXT_SIZE], const char* text);
CVL_FILESPEC cvl_MakeFileSpec(const char* path, const char* name, std::uint32_t format,
                              std::uint32_t flags = 0, std::uint16_t tag = 0);

// One 620-byte record, decoded field by field.
struct PMF_RECORD {
  char section[16] = {};
  std::int32_t version = 1;
  std::int32_t setLink = -1;
  std::int32_t ownPosition = 0;
  char path[PMF_TEXT_SIZE] = {};
  char name[PMF_TEXT_SIZE] = {};
  std::uint32_t format = 0;
  std::uint32_t flags = 0;
  std::uint32_t target = 0;
  std::int32_t contentPosition = 0;
  std::int32_t length = 0;  // capacity of the block in a property record
  std::uint32_t error = 0;
  std::int32_t next = -1;
  std::int32_t index = 0;
  std::int32_t extraInfo = 0;
  std::uint16_t tag = 0;
  std::int32_t used = 0;    // used bytes of a property block
  std::uint32_t reserved[2] = {};

  bool IsProperty() const { return (flags & PMF_FLAG_PROPERTY) != 0; }
  bool IsError() const { return error != 0; }
};

// Byte forms of a record; Decode checks nothing.
void pmf_EncodeRecord(const PMF_RECORD& record, std::uint8_t (&bytes)[PMF_RECORD_SIZE]);
void pmf_DecodeRecord(const std::uint8_t (&bytes)[PMF_RECORD_SIZE], PMF_RECORD& record);

// An open container: its FILE (closed with the handle) and the OEM flag.
struct PMF_HANDLE {
  ~PMF_HANDLE();
  std::FILE* file = nullptr;
  bool oem = false;
  bool update = false;
};
using PMF_HANDLE_PTR = std::unique_ptr<PMF_HANDLE>;

int PMF_Create(const char* path, PMF_HANDLE_PTR& handle, bool oem);
inline int PMF_CreateOem(const char* path, PMF_HANDLE_PTR& h) { return PMF_Create(path, h, true); }
inline int PMF_CreateAnsi(const char* path, PMF_HANDLE_PTR& h) {
  return PMF_Create(path, h, false);
}
int PMF_Open(const char* path, PMF_HANDLE_PTR& handle, bool update, bool oem);
inline int PMF_OpenRead(const char* p, PMF_HANDLE_PTR& h) { return PMF_Open(p, h, false, false); }
inline int PMF_OpenUpdate(const char* p, PMF_HANDLE_PTR& h) { return PMF_Open(p, h, true, false); }
inline int PMF_OpenReadOem(const char* p, PMF_HANDLE_PTR& h) { return PMF_Open(p, h, false, true); }
inline int PMF_OpenUpdateOem(const char* p, PMF_HANDLE_PTR& h) {
  return PMF_Open(p, h, true, true);
}
// Closes the file and frees the handle; always 0.
int PMF_Close(PMF_HANDLE_PTR& handle, const char* sourceFile = __builtin_FILE(),
              int line = __builtin_LINE());

// The container's header and records as bytes at the stream's position; true only when every
// byte was read or written (and, with validate, the record check passed: a known section, the
// reserved words zero, no set link to the record itself).
bool StreamReadHeader(CVL_STREAM& stream, std::uint8_t (&header)[PMF_HEADER_SIZE]);
bool StreamReadRecord(CVL_STREAM& stream, std::uint8_t (&record)[PMF_RECORD_SIZE], bool validate);
bool StreamWriteHeader(CVL_STREAM& stream, const std::uint8_t (&header)[PMF_HEADER_SIZE]);
bool StreamWriteRecord(CVL_STREAM& stream, const std::uint8_t (&record)[PMF_RECORD_SIZE]);

// Reads the record at the stream's position (texts converted from OEM when the handle says so);
// with validate applies the record check. True for a valid record.
bool PMF_ReadRecord(CVL_STREAM& stream, PMF_RECORD& record, const PMF_HANDLE& handle,
                    bool validate);

// Adding files (update handles).
int PMF_AddOriginalFile(PMF_HANDLE& handle, const CVL_FILESPEC& file);
int PMF_AddOriginalData(PMF_HANDLE& handle, const CVL_FILESPEC& file, const void* data,
                        std::size_t length);
int PMF_AddOriginalToAllSets(PMF_HANDLE& handle, const CVL_FILESPEC& file);
// Writes the listed files as a new set hung under `parent` (its set link receives the first
// record). `firstRecord` receives a copy of the set's first record.
int pmf_AddConversionSet(PMF_HANDLE& handle, PMF_RECORD& parent, const CVL_FILELIST& files,
                         std::uint32_t targetMask, PMF_RECORD* firstRecord,
                         const std::uint32_t* extraInfo);
int PMF_AddConvertedFile(PMF_HANDLE& handle, const CVL_FILESPEC& file);
int PMF_AddConversion(PMF_HANDLE& handle, const CVL_FILELIST& files, std::uint32_t targetMask);
// Appends an error record (no content) as a one-record set at the end of the set chain.
int PMF_AddErrorRecord(PMF_HANDLE& handle, const CVL_FILESPEC& file, std::uint16_t error);

// Extracting files. Names come from the template (Part of the file-name rules); the caller
// deletes the files.
int PMF_ExtractSet(PMF_HANDLE& handle, CVL_FILELIST& files, const char* tmpl, int setNumber,
                   std::vector<std::uint16_t>* errors, bool* furtherSet, bool onlyIfFurtherSet,
                   bool keepNonPictures);
int PMF_ExtractByFlags(PMF_HANDLE& handle, CVL_FILELIST& files, const char* tmpl,
                       std::uint32_t flagMask, std::uint16_t tag);
int PMF_ExtractAlternative(PMF_HANDLE& handle, int setNumber, int alternative,
                           CVL_FILELIST& files, const char* tmpl);
// Extracts the set starting with `first`, following next links.
int pmf_ExtractChain(PMF_HANDLE& handle, CVL_STREAM& stream, CVL_FILELIST& files,
                     const PMF_RECORD& first, const char* tmpl,
                     std::vector<std::uint16_t>* errors, bool keepNonPictures);
// Deletes every listed file whose path is not in `keep`.
void pmf_RemoveUnlisted(const CVL_FILELIST& all, const CVL_FILELIST& keep);

// Inspecting.
int PMF_GetSetCount(PMF_HANDLE& handle, int& count);
int PMF_GetOriginalFormats(PMF_HANDLE& handle, std::uint32_t& formats, int* count);
int PMF_GetSetInfo(PMF_HANDLE& handle, int setNumber, bool& furtherWithoutError,
                   std::uint32_t& format, int& longestAlternativeRun);
int PMF_FindSetByFormat(PMF_HANDLE& handle, std::uint32_t formatMask, CVL_FILELIST& files,
                        int& setCount);

// Every record of every set in chain order (property records included), for inspection tools and
// tests. The outer list holds the sets.
int PMF_ListRecords(PMF_HANDLE& handle, std::vector<std::vector<PMF_RECORD>>& sets);
