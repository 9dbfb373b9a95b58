// Small functions on narrow zero-terminated texts in caller-owned buffers: bounded copying,
// trimming, splitting and tokenising, searches that respect backslash escapes, quotes and bracket
// nesting, replacement of all occurrences and the dotted text of an IP address.
//
// A function that splits a text writes a terminator into the caller's text; a function that
// writes into a caller's buffer takes that buffer's size. The search functions exist for constant
// and for modifiable text.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies at most size - 1 characters and a terminator. Returns the source length when it fit,
// -1 when it was cut (also for size 0, which writes nothing), 0 for a null source (destination
// left alone).
int StrCopyTruncate(char* dest, std::size_t size, const char* src);

// Resizes the heap block (malloc family; may be null) to hold the source and copies it. Returns
// the new block, or null when memory is exhausted (the old block then stays with the caller).
char* StrReallocCopy(char* block, const char* src);

// Cuts white space (isspace on 0..255) at the right end of the first `count` characters.
char* StrTrimRightN(char* text, std::size_t count);
char* StrTrimRight(char* text);
// Skips leading blanks, tabs, CRs and LFs, trims the right end and returns the first kept
// character; the text is not moved.
char* StrTrim(char* text);

// Copies what lies between the first `open` character and its matching `close` into dest and
// returns the position after the close character. Null when there is no open character, the text
// ends before the match, or the content does not fit in destSize (dest then holds an empty text).
const char* StrExtractBracketed(char* dest, std::size_t destSize, const char* text, char open,
                                char close);

// The position after the first character of the text that is in the set; the text itself when
// there is none.
const char* StrSkipPastAny(const char* text, const char* set);
char* StrSkipPastAny(char* text, const char* set);

// Terminates the text at the first `c` and returns the position after it; without one returns
// the position of the text's terminator. The Unescaped form skips characters after a backslash.
char* StrSplitAt(char* text, char c);
char* StrSplitAtUnescaped(char* text, char c);
// Terminates the text at the first character of the set and sets *rest after it; otherwise (also
// for a null text) sets *rest to null. Returns the text.
char* StrSplitAtAny(char* text, const char* set, char** rest);

// strtok-like tokenizer that keeps empty tokens: with a text it starts anew, with null it goes on
// where the last call stopped. The position is kept per thread.
char* StrTokenize(char* text, const char* set);

// Removes one level of quoting in place (opening quote, backslash escapes, closing quote) and
// returns the position after the closing quote, or of the terminator when there was none.
char* StrUnquote(char* text);

// The first `c` not made ordinary by a preceding backslash.
const char* StrFindUnescaped(const char* text, char c);
char* StrFindUnescaped(char* text, char c);
// Searches backwards from pos - 1 to the start of the text for a character of the set.
const char* StrFindLastOfBefore(const char* text, const char* pos, const char* set);
char* StrFindLastOfBefore(char* text, const char* pos, const char* set);
// Finds the closing character of the current bracket level. The set's first character opens a
// level, the others close one; *depth (may be null) gives the starting depth and receives the
// final one (0 at the match, -1 for a close without an open level).
const char* StrFindMatching(const char* text, const char* set, int* depth);
char* StrFindMatching(char* text, const char* set, int* depth);
// The first `c` outside double quotes (backslash escapes honoured); null when absent or when the
// text ends inside quotes.
const char* StrFindUnquoted(const char* text, char c);
char* StrFindUnquoted(char* text, char c);

// Writes the text with every occurrence of the needle replaced into dest. False, with dest left
// alone, when the result and its terminator do not fit in size.
bool StrReplaceAllToBuffer(const char* text, const char* needle, const char* replacement,
                           char* dest, std::size_t size);
// Replaces every occurrence of the pattern in the text, whose buffer holds `size` bytes; all or
// nothing: a result that would not fit leaves the text unchanged.
void StrReplaceAllInPlace(char* text, std::size_t size, const char* pattern,
                          const char* replacement);

// Writes "%u.%u.%u.%u" of the four bytes of the address, lowest-order byte first
// (0x0100007F gives "127.0.0.1"). A null buffer means a 16-byte buffer of the calling thread,
// overwritten by its next such call.
char* IpAddressToText(char* buffer, std::size_t size, std::uint32_t address);
