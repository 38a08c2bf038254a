// Profile (INI) files with Windows' rules: sections and keys compare without
// case, values are trimmed and lose one pair of surrounding quotes, ';' starts
// a comment line, the first of duplicate keys wins, and results are cut to the
// caller's buffer. A file name without a folder means the Windows folder (as
// Win16 had it); other paths go through ResolvePath. Every write rewrites the
// file atomically (through a link, its target) and keeps its line endings
// (CRLF for a new file), reading the file afresh under a lock on
// "<file>.lock", so writers in several processes lose no update. A file that
// is no regular file of at most 16 MiB reads as missing (the trace says why)
// and is never written.
#pragma once

#include "win/types.h"

// With a null section: every section name; with a null key: every key of the
// section; each zero-terminated, the list ended by a second zero. Returns the
// characters copied without the final zero: buffer size - 1 when a value was
// cut, buffer size - 2 when a list was cut.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int size, const char* file);
// Leading blanks, an optional sign and the decimal digits that follow, in
// 16-bit arithmetic as Win16 computed it; no digits gives 0, a missing key or
// empty value the default.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);
// Every "key=value" line of the section, each zero-terminated, then a zero.
int GetPrivateProfileSection(const char* section, char* buffer, int size, const char* file);
// A null value deletes the key, a null key deletes the section. Returns FALSE,
// and leaves the file as it was, when it cannot be written or when a name or
// value holds a line break (or a key an '=', which could not be read back).
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// The same on win.ini in the Windows folder.
int GetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer, int size);
int GetProfileInt(const char* section, const char* key, int defaultValue);
BOOL WriteProfileString(const char* section, const char* key, const char* value);
