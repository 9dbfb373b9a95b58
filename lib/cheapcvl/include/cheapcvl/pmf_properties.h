// The property table of a PMF container: all property records of an open container read at once,
// named values of three types (text, 32-bit integer, binary) looked up, set and enumerated in
// memory, and the changed records written back by PMF_FlushProperties.
//
// A property record that has to be added is linked into the original set right after the last
// property record (or at the end of the set when there is none), taking over the link that was
// there, so that no record of the container ever becomes unreachable. Existing records are
// rewritten in place (used length and block); new ones are appended at the container's end as it
// is when flushing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cheapcvl/pmf.h"

enum : std::uint32_t { PMF_PROP_TEXT = 1, PMF_PROP_LONG = 2, PMF_PROP_BINARY = 4 };

inline constexpr std::uint32_t PMF_PROPERTY_CAPACITY = 16000;  // a new block in memory
inline constexpr std::uint32_t PMF_PROPERTY_MIN_WRITTEN = 8192;  // a new block when first written

struct PMF_PROPERTY_BLOCK {
  PMF_RECORD record;
  std::vector<std::uint8_t> block;  // capacity bytes; record.used of them hold entries
  bool changed = false;
  bool isNew = false;
};

struct PMF_PROPERTIES {
  PMF_HANDLE* handle = nullptr;
  std::vector<PMF_PROPERTY_BLOCK> blocks;
  bool hadNoRecord = false;
};

// Loads the property records of the original set; 0, 2, 11 (also for a block whose entries do
// not fit it), 94.
int PMF_ReadProperties(PMF_HANDLE& handle, PMF_PROPERTIES& table);

// Text property: a buffer of at least the stored length gets the stored bytes; a smaller one the
// text up to its terminator when that fits; else 97. `length` returns the stored length. Without
// a buffer only the length is returned. 98 when missing.
int PMF_GetProperty(PMF_PROPERTIES& table, const char* name, char* buffer, std::uint32_t& length);
// Stricter: the text and its terminator must be shorter than the buffer (length returns the text
// length), else 97 with the needed length.
int PMF_GetPropertyString(PMF_PROPERTIES& table, const char* name, char* buffer,
                          std::uint32_t& length);
// 97 when the stored value is not 4 bytes.
int PMF_GetPropertyLong(PMF_PROPERTIES& table, const char* name, std::int32_t& value);
int PMF_GetPropertyBinary(PMF_PROPERTIES& table, const char* name, void* buffer,
                          std::uint32_t& length);

// `length` counts the text's terminator. 0, or 2 without memory.
int PMF_SetProperty(PMF_PROPERTIES& table, const char* name, const char* text,
                    std::uint32_t length);
int PMF_SetPropertyLong(PMF_PROPERTIES& table, const char* name, std::int32_t value);
int PMF_SetPropertyBinary(PMF_PROPERTIES& table, const char* name, const void* data,
                          std::uint32_t length);

// The entry with the given index over all records in order; advances the index; false after the
// last. Text values are given back in the caller's code page.
bool PMF_EnumProperty(PMF_PROPERTIES& table, std::uint32_t& index, std::string& name,
                      std::uint32_t& type, std::vector<std::uint8_t>& value);

// Writes what changed and frees the table; the first failing status (9, 11, 13, 94), 0 when all
// was written.
int PMF_FlushProperties(PMF_PROPERTIES& table);

// Sets the used length of every property record of the container to 0.
int PMF_ClearProperties(const char* path);
