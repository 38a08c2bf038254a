// The file edits of an upgrade: the agent's configuration file (46k, 52k and
// its PRB rows) and the agent's line in the BOOTP host table. Each edit reads
// the whole file, edits it in memory with the line reader and writes it back
// through a temporary file renamed over it, all under an advisory lock on
// "<file>.lock" beside it (the lock IPSEED's host-line append and the image
// server take), so no writer ever sees or leaves half a file. A failed edit
// leaves the file as it was. The text functions below the file ones hold the
// rules and touch no file.
#pragma once

#include <chrono>
#include <string>

namespace bootward {

// Outcome of a file edit; kEditWritten is the only one that changed the file.
enum EditResult : int {
  kEditWritten = 0,     // edited and written
  kEditNoLine = 1,      // read; no line to edit (the file is left as it was)
  kEditNoBootFile = 2,  // BOOTP: the agent's line has no bf= (left as it was)
  kEditUnreadable = 3,  // missing, not a regular file, too large or unreadable
  kEditUnwritable = 4,  // the temporary file or the rename failed
  kEditLocked = 5,      // the lock was not had within the wait
  kEditBadValue = 6,    // a value to write holds a line break, control character or the line's delimiter
};

// How long an edit waits for another holder of the lock.
inline constexpr std::chrono::milliseconds kEditLockWait{5000};

// A configuration-file edit did its work (anything else: status 12, no set).
inline bool bCfgEditDone(int r) { return r == kEditWritten; }
// A BOOTP rewrite let the set go on: written, or the table read with no line
// (or no bf=) to change.
inline bool bBootpRewriteDone(int r) { return r == kEditWritten || r == kEditNoLine || r == kEditNoBootFile; }

// --- files (program paths, resolved as the desktop does) ---

// 46k: the first line that is neither a comment nor empty becomes `image`.
// kEditNoLine when the file has none.
int iEdit46kCfg(const std::string& cfgPath, const std::string& image, std::chrono::milliseconds wait = kEditLockWait);

// 52k: every line keyed "hvAgMyIfImgFname.N" becomes `hvAgMyIfImgFname.N "<rootDir><image>"`,
// "hvAgMyIfCfgFname.N" `hvAgMyIfCfgFname.N "<cfgFile>"`, "hvAgMyIfNxtBootIpAddr.N"
// `hvAgMyIfNxtBootIpAddr.N <addrText>` (N = nIfIndx); kEditNoLine when no image line.
int iEdit52kCfg(const std::string& cfgPath, int nIfIndx, const std::string& rootDir, const std::string& image,
                const std::string& cfgFile, const std::string& addrText,
                std::chrono::milliseconds wait = kEditLockWait);

// A PRB row in its chassis's file: "hvPRBImgFname.N" lines become `hvPRBImgFname.N "<rootDir><image>"`,
// "hvPRBInfoImgSaveMode.N" lines `hvPRBInfoImgSaveMode.N writeIfDiff` (N = nSubIndx); kEditNoLine when no image line.
int iEditPrbCfg(const std::string& cfgPath, int nSubIndx, const std::string& rootDir, const std::string& image,
                std::chrono::milliseconds wait = kEditLockWait);

// BOOTP table: on the first non-comment line whose ip= field equals addrText,
// the value of its bf= (up to the next '|' or the line's end) becomes
// rootDir + image. kEditNoLine: no such line;
// kEditNoBootFile: the line has no bf= (bBootpRewriteDone holds for both).
int iRewriteBootpLine(const std::string& table, const std::string& addrText, const std::string& rootDir,
                      const std::string& image, std::chrono::milliseconds wait = kEditLockWait);

// --- text rules (no file) ---

// Whether `line` holds `key` as a word of its own: it begins the line or
// follows a blank, and ends the line or is followed by one (key.1 is not key.12).
bool bLineHasKey(const std::string& line, const std::string& key);

// Whether `line` has a field "ip=<addrText>" exactly: the tag begins the
// line's field ('|' or ':' before it) and the value ends at '|', ':', a blank
// or the line's end (10.1.1.5 is not 10.1.1.50).
bool bLineHasIp(const std::string& line, const std::string& addrText);

// The texts the edits above write, with what they found: *pnResult gets the
// EditResult the file edit reports; the text comes back unchanged unless it
// is kEditWritten.
std::string s46kCfgText(const std::string& text, const std::string& image, int* pnResult);
std::string s52kCfgText(const std::string& text, int nIfIndx, const std::string& rootDir, const std::string& image,
                        const std::string& cfgFile, const std::string& addrText, int* pnResult);
std::string sPrbCfgText(const std::string& text, int nSubIndx, const std::string& rootDir, const std::string& image,
                        int* pnResult);
std::string sBootpText(const std::string& text, const std::string& addrText, const std::string& rootDir,
                       const std::string& image, int* pnResult);

}  // namespace bootward
