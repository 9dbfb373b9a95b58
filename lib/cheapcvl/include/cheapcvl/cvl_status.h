// Status numbers that the conversion library's functions return (0 for success), and its trace
// hook, to which every step and failure is reported.
#pragma once

#include <cstdarg>

enum : int {
  CVL_OK = 0,
  CVL_ERR_NOMEM = 2,
  CVL_ERR_OPEN = 9,         // a file could not be opened or created, or no name could be made
  CVL_ERR_READ = 11,        // short read or invalid structure
  CVL_ERR_BAD_TIFF = 12,    // bad TIFF directory
  CVL_ERR_WRITE = 13,       // short write
  CVL_ERR_NO_MATCH = 14,    // no matching set or converter
  CVL_ERR_TEMPLATE = 15,    // no file name from a template
  CVL_ERR_MISSING = 53,     // file to be read does not exist
  CVL_ERR_NOT_PMF = 87,
  CVL_ERR_SEEK = 94,
  CVL_ERR_TOO_SMALL = 97,   // buffer too small, the needed length is returned
  CVL_ERR_NO_PROPERTY = 98,
};

// Trace levels.
enum : int {
  CVL_TRACE_ERROR = 0x02,
  CVL_TRACE_WARN = 0x04,
  CVL_TRACE_WARN2 = 0x08,
  CVL_TRACE_INFO = 0x10,
  CVL_TRACE_INFO2 = 0x20,
  CVL_TRACE_DETAIL = 0x100,
};

// The library's trace hook: level, context (0), a fixed format text of the library and its
// arguments. Outside texts are passed only as arguments, never as the format. In this system the
// hook writes nothing and returns 0.
int cvl_Trace(int level, int context, const char* format, ...);
