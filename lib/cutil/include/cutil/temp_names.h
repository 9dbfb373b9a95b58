// Unique names for temporary files and the small file helpers of the procedural interface.
//
// A name is the folder named by the environment variable TMP, else TEMP, else "/" and the given
// folder (empty without one), then "/", the prefix, the current time (seconds since 1970), the
// process id, the thread id and a process-wide counter: "/%s%u_%u_%lu.%ld". The name is unique per
// process through the counter and across processes through the process id, but predictable: a
// caller that creates a file under it must create it exclusively (TempFileOpenNew does so).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Writes the name into dest (of `size` bytes) and returns dest; null, with dest emptied, when the
// name does not fit. Without a destination returns a new heap text that the caller frees with
// free (null when memory is exhausted).
char* TempFileName(char* dest, std::size_t size, const char* folder, const char* prefix);
char* TempFileNameNew(const char* folder, const char* prefix);
char* TempFileNameInto(char* dest, std::size_t size);

// Builds names as TempFileName does and creates the file exclusively (it must not exist yet, and
// a symbolic link in its place is not followed); opens it for writing in binary mode and stores
// its name in dest. Null when no file could be created (errno tells why).
std::FILE* TempFileOpenNew(char* dest, std::size_t size, const char* folder, const char* prefix);

// Closes the stream when it is not null.
void CloseFileIfOpen(std::FILE* file);
// Deletes the file with the runtime's remove and returns its result.
int RemoveFileNamed(const std::string& name);
