// The description database's calls as the adding and map-object code uses
// them (NOTEBASE and the device database), gathered in one place.
#pragma once

#include <string>

#include "win/tasks.h"
#include "win/types.h"

namespace maplink::nb {

// Ordinal 2: the description dialog's default processing.
LRESULT DefaultProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Ordinals 16 and 77 (and 7 first with its warning): the dialog stays open
// after refused input.
void KeepOpen(HWND dialog, bool warn);
// Ordinal 10: the dialog's input into a zeroed 304-byte record and the
// description kind; FALSE when the input is not complete.
BOOL ReadDialog(HWND dialog, BYTE* record, WORD* kind);
// Ordinals 18, 20, 19: shows "RC_DESCRIBE_DLG" with the procedure instance;
// the dialog or 0 (what was made is freed then).
HWND ShowDescribeDialog(HWND owner, const std::string& action, const BYTE* address, PROCINSTANCE proc);
// Ordinal 74 into the device database (NODEBASE 2 / 3 around it); FALSE when
// the database does not open.
BOOL StoreDevice(HWND owner, WORD kind, const BYTE* record);
// Ordinal 78 (kind text, 16 bytes) and 80 (polled).
BOOL KindText(WORD kind, char* text);
BOOL IsPolled(WORD kind);
// Ordinals 25 / 26 on the connection.
BOOL Lock(LONG connection);
void Release(LONG connection);
// Ordinals 63 + 24 begin an access, 64 + 26 end it.
BOOL BeginAccess(LONG connection);
void EndAccess(LONG connection);
// Ordinal 28: writes a description record of a class with code 30 or 32;
// nonzero on success.
DWORD WriteDescription(LONG connection, WORD descriptionClass, WORD code, const BYTE* record);
// Ordinals 68 and 69: a device's read community (kRecCommunitySize) and value.
BOOL ReadCommunity(LONG connection, const BYTE* address, char* community, WORD* value);

}  // namespace maplink::nb
