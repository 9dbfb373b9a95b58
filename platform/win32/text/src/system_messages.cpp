// The system's English message texts for the error codes the layer reports.
#include <algorithm>
#include <iterator>

#include "win32/errors.h"
#include "win32/formatmessage.h"

namespace {

// Turns a Windows error number or an HRESULT into its English message text. Rows of this type hold
// plain error codes in ascending order, while a short second table holds whole HRESULT values. A
// lookup tries the second table first, then reduces an HRESULT that wraps a Win32 error to the
// plain code, and finally does a binary search over these rows. The result points at a string
// literal, or is null when neither table has the code. Both tables are constant, so lookups share
// no changing state and need no set-up call.
struct Entry {
  // The search key, compared as an unsigned number. A new row must go in its numeric place: with
  // 20 added after 21, the binary search could step past it and report the code as unknown. Codes
  // must also be unique, because the search stops at the first row of a run of equal codes and a
  // second one would never be returned.
  DWORD code;
  // Ends in CR LF, which tests rely on and which callers get as part of the message. The text is a
  // FormatMessage template, not always a finished sentence: the rows for 193 and 317 contain %1 or
  // %2, and the lookup hands these back unexpanded, so whoever formats the text must supply
  // arguments or ignore inserts. A long text is written as adjacent literals that the language
  // joins without a separator, so the space between two words has to stand inside one of the
  // pieces.
  const char* text;
};

// Sorted by code.
const Entry kMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {7, "The storage control blocks were destroyed.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {9, "The storage control block address is invalid.\r\n"},
    {10, "The environment is incorrect.\r\n"},
    {11, "An attempt was made to load a program with an incorrect format.\r\n"},
    {12, "The access code is invalid.\r\n"},
    {13, "The data is invalid.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {15, "The system cannot find the drive specified.\r\n"},
    {16, "The directory cannot be removed.\r\n"},
    {17, "The system cannot move the file to a different disk drive.\r\n"},
    {18, "There are no more files.\r\n"},
    {19, "The media is write protected.\r\n"},
    {21, "The device is not ready.\r\n"},
    {29, "The system cannot write to the specified device.\r\n"},
    {30, "The system cannot read from the specified device.\r\n"},
    {31, "A device attached to the system is not functioning.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {33,
     "The process cannot access the file because another process has locked a portion of the "
     "file.\r\n"},
    {38, "Reached the end of the file.\r\n"},
    {39, "The disk is full.\r\n"},
    {50, "The request is not supported.\r\n"},
    {53, "The network path was not found.\r\n"},
    {54, "The network is busy.\r\n"},
    {59, "An unexpected network error occurred.\r\n"},
    {64, "The specified network name is no longer available.\r\n"},
    {67, "The network name cannot be found.\r\n"},
    {80, "The file exists.\r\n"},
    {82, "The directory or file cannot be created.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {100, "Cannot create another system semaphore.\r\n"},
    {101, "The exclusive semaphore is owned by another process.\r\n"},
    {103, "The semaphore cannot be set again.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {110, "The system cannot open the device or file specified.\r\n"},
    {111, "The file name is too long.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {120, "This function is not supported on this system.\r\n"},
    {121, "The semaphore timeout period has expired.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {128, "There are no child processes to wait for.\r\n"},
    {131,
     "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {158, "The segment is already unlocked.\r\n"},
    {161, "The specified path is invalid.\r\n"},
    {170, "The requested resource is in use.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {203, "The system could not find the environment option that was entered.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {230, "The pipe state is invalid.\r\n"},
    {231, "All pipe instances are busy.\r\n"},
    {232, "The pipe is being closed.\r\n"},
    {233, "No process is on the other end of the pipe.\r\n"},
    {234, "More data is available.\r\n"},
    {258, "The wait operation timed out.\r\n"},
    {259, "No more data is available.\r\n"},
    {267, "The directory name is invalid.\r\n"},
    {288, "Attempt to release mutex not owned by caller.\r\n"},
    {298, "Too many posts were made to a semaphore.\r\n"},
    {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed.\r\n"},
    {317,
     "The system cannot find message text for message number 0x%1 in the message file for "
     "%2.\r\n"},
    {487, "Attempt to access invalid address.\r\n"},
    {534, "Arithmetic result exceeded 32 bits.\r\n"},
    {535, "There is a process on other end of the pipe.\r\n"},
    {536, "Waiting for a process to open the other end of the pipe.\r\n"},
    {995,
     "The I/O operation has been aborted because of either a thread exit or an application "
     "request.\r\n"},
    {996, "Overlapped I/O event is not in a signaled state.\r\n"},
    {997, "Overlapped I/O operation is in progress.\r\n"},
    {998, "Invalid access to memory location.\r\n"},
    {1004, "Invalid flags.\r\n"},
    {1006,
     "The volume for a file has been externally altered so that the opened file is no longer "
     "valid.\r\n"},
    {1010, "The configuration registry key is invalid.\r\n"},
    {1011, "The configuration registry key could not be opened.\r\n"},
    {1012, "The configuration registry key could not be read.\r\n"},
    {1013, "The configuration registry key could not be written.\r\n"},
    {1015,
     "The registry is corrupted. The structure of one of the files containing registry data "
     "is corrupted, or the system's memory image of the file is corrupted, or the file could "
     "not be recovered because the alternate copy or log was absent or corrupted.\r\n"},
    {1016,
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not "
     "read in, or write out, or flush, one of the files that contain the system's image of the "
     "registry.\r\n"},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1053,
     "The service did not respond to the start or control request in a timely fashion.\r\n"},
    {1056, "An instance of the service is already running.\r\n"},
    {1060, "The specified service does not exist as an installed service.\r\n"},
    {1062, "The service has not been started.\r\n"},
    {1067, "The process terminated unexpectedly.\r\n"},
    {1072, "The specified service has been marked for deletion.\r\n"},
    {1073, "The specified service already exists.\r\n"},
    {1113,
     "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1155, "No application is associated with the specified file for this operation.\r\n"},
    {1168, "Element not found.\r\n"},
    {1214, "The format of the specified network name is invalid.\r\n"},
    {1223, "The operation was canceled by the user.\r\n"},
    {1225, "The remote computer refused the network connection.\r\n"},
    {1314, "A required privilege is not held by the client.\r\n"},
    {1326, "The user name or password is incorrect.\r\n"},
    {1359, "An internal error occurred.\r\n"},
    {1400, "Invalid window handle.\r\n"},
    {1408, "Invalid window; it belongs to other thread.\r\n"},
    {1410, "Class already exists.\r\n"},
    {1411, "Class does not exist.\r\n"},
    {1412, "Class still has open windows.\r\n"},
    {1413, "Invalid index.\r\n"},
    {1418, "Thread does not have a clipboard open.\r\n"},
    {1444, "Invalid thread identifier.\r\n"},
    {1460, "This operation returned because the timeout period expired.\r\n"},
    {1812, "The specified image file did not contain a resource section.\r\n"},
    {1813, "The specified resource type cannot be found in the image file.\r\n"},
    {1814, "The specified resource name cannot be found in the image file.\r\n"},
    {1815, "The specified resource language ID cannot be found in the image file.\r\n"},
    {1901, "The specified time is invalid.\r\n"},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall.\r\n"},
    {10009, "The file handle supplied is not valid.\r\n"},
    {10013,
     "An attempt was made to access a socket in a way forbidden by its access "
     "permissions.\r\n"},
    {10014,
     "The system detected an invalid pointer address in attempting to use a pointer argument "
     "in a call.\r\n"},
    {10022, "An invalid argument was supplied.\r\n"},
    {10024, "Too many open sockets.\r\n"},
    {10035, "A non-blocking socket operation could not be completed immediately.\r\n"},
    {10036, "A blocking operation is currently executing.\r\n"},
    {10037,
     "An operation was attempted on a non-blocking socket that already had an operation in "
     "progress.\r\n"},
    {10038, "An operation was attempted on something that is not a socket.\r\n"},
    {10039, "A required address was omitted from an operation on a socket.\r\n"},
    {10040,
     "A message sent on a datagram socket was larger than the internal message buffer or some "
     "other network limit, or the buffer used to receive a datagram into was smaller than the "
     "datagram itself.\r\n"},
    {10041,
     "A protocol was specified in the socket function call that does not support the "
     "semantics of the socket type requested.\r\n"},
    {10042,
     "An unknown, invalid, or unsupported option or level was specified in a getsockopt or "
     "setsockopt call.\r\n"},
    {10043,
     "The requested protocol has not been configured into the system, or no implementation "
     "for it exists.\r\n"},
    {10045, "The attempted operation is not supported for the type of object referenced.\r\n"},
    {10047, "An address incompatible with the requested protocol was used.\r\n"},
    {10048,
     "Only one usage of each socket address (protocol/network address/port) is normally "
     "permitted.\r\n"},
    {10049, "The requested address is not valid in its context.\r\n"},
    {10050, "A socket operation encountered a dead network.\r\n"},
    {10051, "A socket operation was attempted to an unreachable network.\r\n"},
    {10052,
     "The connection has been broken due to keep-alive activity detecting a failure while the "
     "operation was in progress.\r\n"},
    {10053, "An established connection was aborted by the software in your host machine.\r\n"},
    {10054, "An existing connection was forcibly closed by the remote host.\r\n"},
    {10055,
     "An operation on a socket could not be performed because the system lacked sufficient "
     "buffer space or because a queue was full.\r\n"},
    {10056, "A connect request was made on an already connected socket.\r\n"},
    {10057,
     "A request to send or receive data was disallowed because the socket is not connected "
     "and (when sending on a datagram socket using a sendto call) no address was "
     "supplied.\r\n"},
    {10058,
     "A request to send or receive data was disallowed because the socket had already been "
     "shut down in that direction with a previous shutdown call.\r\n"},
    {10060,
     "A connection attempt failed because the connected party did not properly respond after "
     "a period of time, or established connection failed because connected host has failed "
     "to respond.\r\n"},
    {10061,
     "No connection could be made because the target machine actively refused it.\r\n"},
    {10064, "A socket operation failed because the destination host was down.\r\n"},
    {10065, "A socket operation was attempted to an unreachable host.\r\n"},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed.\r\n"},
    {11001, "No such host is known.\r\n"},
    {11002,
     "This is usually a temporary error during hostname resolution and means that the local "
     "server did not receive a response from an authoritative server.\r\n"},
    {11003, "A non-recoverable error occurred during a database lookup.\r\n"},
    {11004, "The requested name is valid, but no data of the requested type was found.\r\n"},
};

// Same layout as the rows above, but kept as a type of its own because its codes follow another
// rule: they are matched as complete 32-bit values and are not subject to the sort order that the
// binary search needs.
struct HresultEntry {
  // The full HRESULT with its failure bit set. The u suffix on the values keeps them unsigned,
  // like the DWORD they are compared with.
  DWORD code;
  // Ends in CR LF like the plain messages, but without a full stop before it. The literal lives as
  // long as the program, so callers may keep the pointer and must not free it.
  const char* text;
};

// Scanned from front to back, so the order of rows has no effect unless a code appears twice, when
// the earlier row wins. A row with 0x8007 in its upper half would override the plain message for
// its lower half, because this table is consulted before the code is reduced.
const HresultEntry kHresultMessages[] = {
    {0x80004001u, "Not implemented\r\n"},
    {0x80004002u, "No such interface supported\r\n"},
    {0x80004003u, "Invalid pointer\r\n"},
    {0x80004005u, "Unspecified error\r\n"},
    {0x8000FFFFu, "Catastrophic failure\r\n"},
};

}  // namespace

namespace win32 {

// Accepts both forms in which callers hold an error: 5 and 0x80070005 give the same pointer,
// "Access is denied." The steps depend on their order, since code is overwritten on the way: the
// exact HRESULT comparison needs the original value and the binary search needs the reduced one.
// The caller receives a pointer to constant text that it does not own, and has to check for null
// before using it.
const char* SystemMessageText(DWORD code) {
  // Compares all 32 bits. 0x80004005 is found here and returns at once; it could not be found
  // later, because its upper half is 0x8000 and it would reach the search unreduced, above the
  // largest plain code.
  for (const auto& e : kHresultMessages)
    if (e.code == code) return e.text;
  // An upper half of 0x8007 marks an HRESULT that carries a Win32 error in its lower 16 bits. For
  // 0x80072746 the mask leaves 0x2746, which is 10054, the text for a connection closed by the
  // remote host. 0x80070000 becomes 0 and yields the success text. Other upper halves are left
  // alone, so that an unrelated HRESULT is not given the message of whatever error shares its
  // lower bits.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  // Finds the first row whose code is not less than the wanted one, which is not yet a match: for
  // 20 it stops at the row for 21, and for 20001 it reaches the end, since the last row is 11004.
  // The comparison takes the row first and the bare code second, the order in which lower_bound
  // calls it.
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                             [](const Entry& e, DWORD c) { return e.code < c; });
  // The end test has to come first, because the end iterator must not be dereferenced. The
  // equality test then rejects a neighbour, such as the row for 21 when 20 was asked for.
  if (it != std::end(kMessages) && it->code == code) return it->text;
  // Null is the normal answer for an unlisted code and not an exceptional one. This function sets
  // no last error, so reporting the miss is left to the caller.
  return nullptr;
}

}  // namespace win32
