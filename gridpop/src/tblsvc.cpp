/*
 * Turns a table's section in a profile file into one global memory block holding the popup's data,
 * its columns and two lists of object names. A request is first given a title and reduced to a
 * popup copy; a group and two names then lead to the table section, and the builder reads that
 * section into the block. Callers pass the profile path into each lookup, so nothing is cached
 * here between calls.
 */
#include "gridpop/tblsvc.h"

#include <cstring>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "win/memory.h"
#include "win/profile.h"
#include "win/strings.h"

namespace gridpop {

namespace {

// The size includes the terminator, so at most size - 1 characters come back and longer values are
// cut. It must be positive.
std::string Profile(const char* section, const char* key, const char* def, int size, const char* path) {
  std::vector<char> buffer(std::size_t(size), '\0');
  int n = GetPrivateProfileString(section, key, def, buffer.data(), size, path);
  return std::string(buffer.data(), std::size_t(n < 0 ? 0 : n));
}

// The parts are views into the caller's text, which must outlive them. Empty parts are kept:
// "a,,b" gives three, and an empty text gives one empty part, so parts[0] always exists.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t comma = text.find(',', from);
    parts.push_back(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return parts;
}

// Keys in a file never carry blanks at their ends.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void CopyText(std::uint8_t* to, std::size_t width, std::string_view text) { SetBoundedText(to, width, text); }

// A name joins a list only whole; once one does not fit, the list is closed,
// so the names and the line count always agree.
struct ObjectList {
  std::string text;
  int count = 0;
  bool closed = false;
  void Add(const std::string& name) {
    if (closed) return;
    std::size_t need = name.size() + (text.empty() ? 0 : 1);
    // One byte stays free for the terminator that ends the list in its field.
    if (text.size() + need > kDescListSize - 1) {
      closed = true;
      return;
    }
    if (!text.empty()) text += '\n';
    text += name;
    ++count;
  }
};

}  // namespace

// The stored count is capped at the whole columns that fit in the block, so a wrong count cannot
// lead a loop past its end. A block too short for the column area gives 0.
WORD TblDescriptionRef::column_count() const {
  WORD stored = Get16(p_ + kDescColumnCount);
  std::size_t fit = size_ >= kDescColumns ? (size_ - kDescColumns) / kTblColumnSize : 0;
  return WORD(stored < fit ? stored : fit);
}

void vMakePopupCopy(const std::uint8_t* request, std::uint8_t* copy) {
  // Clearing first leaves zero in whatever the copies below do not fill.
  std::memset(copy, 0, kPopupCopySize);
  std::memcpy(copy + kPopOwnerId, request + kReqOwnerId, 2);
  std::memcpy(copy + kPopAddress, request + kReqAddress, corlan::kNetAddrSize);
  // Texts go through the bounded helpers because request and copy each have their own field width.
  CopyText(copy + kPopReadCommunity, kPopCommunitySize, BoundedText(request + kReqReadCommunity, kReqReadCommunitySize));
  CopyText(copy + kPopWriteCommunity, kPopCommunitySize,
           BoundedText(request + kReqWriteCommunity, kReqWriteCommunitySize));
  std::memcpy(copy + kPopDeviceType, request + kReqDeviceType, 2);
  CopyText(copy + kPopGroup, kPopGroupSize, BoundedText(request + kReqGroup, kReqGroupSize));
  CopyText(copy + kPopTitle, kPopTitleSize, BoundedText(request + kReqTitle, kReqTitleSize));
  std::memcpy(copy + kPopStartInstance, request + kReqStartInstance, agentsrv::kMibInstanceSize);
  std::memcpy(copy + kPopEndInstance, request + kReqEndInstance, agentsrv::kMibInstanceSize);
  std::memcpy(copy + kPopAid1, request + kReqAid1, 12);
}

int iBuildDescriptionPath(HINSTANCE instance, char* path, int size) {
  if (!path || size <= 0) return 0;
  // The longest directory the station allows: a shorter buffer would be
  // refused for a long station root, and the bare name then found elsewhere.
  char dir[kSuiteDirectorySize];
  std::string full;
  // Without a suite directory the result is the bare file name.
  if (corlan::GetSuiteDirectory(instance, dir, int(sizeof dir)) > 0) {
    full = dir;
    if (full.back() != '\\' && full.back() != '/') full += '\\';
  }
  full += kDescriptionFileName;
  // A path too long for the buffer is cut to size - 1 characters, and the returned length is that
  // of the cut text.
  std::size_t n = std::min(full.size(), std::size_t(size - 1));
  std::memcpy(path, full.data(), n);
  path[n] = '\0';
  return int(n);
}

// A title already in the request is kept. Otherwise the group's Title key supplies it, with the
// group name itself as the default.
void vFillRequestTitle(std::uint8_t* request, const char* path) {
  TblPopupRequestRef req(request);
  if (!req.title().empty()) return;
  const std::string group(req.group());
  req.set_title(Profile(group.c_str(), "Title", group.c_str(), int(kReqTitleSize), path));
}

// The exact key "first:second" wins over the wildcard "first:*". With only HUB46K:*=IfTable in the
// group, any second name for HUB46K yields "IfTable" and returns 7.
int iFindTableSection(const char* group, const char* firstName, const char* secondName, char* out, int size,
                      const char* path) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  if (!group || !firstName || !secondName) return 0;
  // However large the caller's buffer, a section name is held to 39 characters and a terminator.
  const int limit = size < 40 ? size : 40;
  std::string key = win::Format("%s:%s", firstName, secondName);
  int n = GetPrivateProfileString(group, key.c_str(), "", out, limit, path);
  if (n > 0) return n;
  key = win::Format("%s:*", firstName);
  return GetPrivateProfileString(group, key.c_str(), "", out, limit, path);
}

// The names block must be readable for 170 bytes: 80 at offset 4 for the first name, then 86 at
// offset 84 for the second.
int iFindTableSectionFromNames(const char* group, const std::uint8_t* names, char* out, int size,
                               const char* path) {
  if (!names) return 0;
  const std::string first(BoundedText(names + 4, 80));
  const std::string second(BoundedText(names + 84, 86));
  return iFindTableSection(group, first.c_str(), second.c_str(), out, size, path);
}

// A null key asks for the section's key names. Eight bytes suffice because only whether anything
// came back matters; a section without keys counts as absent.
BOOL bSectionExists(const char* section, const char* path) {
  char keys[8] = {};
  return GetPrivateProfileString(section, nullptr, "", keys, int(sizeof keys), path) > 0;
}

// On success the caller owns the returned handle, which is already unlocked. On failure the handle
// is null and error, which may be null itself, tells why.
HGLOBAL hBuildDescription(const char* section, const std::uint8_t* popupCopy, const char* path, int* error) {
  int ignored;
  int& why = error ? *error : ignored;
  why = kDescOk;
  const int totalObjs = GetPrivateProfileInt(section, "TotalObjs", 0, path);
  const int totalCols = GetPrivateProfileInt(section, "TotalCols", 0, path);
  // A missing or non-numeric total reads as 0, so "TotalObjs=two" also ends here.
  if (totalObjs == 0 || totalCols == 0) {
    why = kDescNoTotals;
    return HGLOBAL();
  }
  // The count must be in range before it sets the size of the allocation.
  if (totalCols < 0 || totalCols > kMaxColumns) {
    why = kDescBadTotalCols;
    return HGLOBAL();
  }
  const DWORD size = DescriptionSize(std::size_t(totalCols));
  // GHND zeroes the block, so columns skipped below stay blank.
  HGLOBAL h = corlan::TrackedAlloc(GHND, size, __FILE__, __LINE__);
  auto* p = h ? static_cast<std::uint8_t*>(corlan::TrackedLock(h, __FILE__, __LINE__)) : nullptr;
  if (!p) {
    if (h) corlan::TrackedFree(h, __FILE__, __LINE__);
    why = kDescNoMemory;
    return HGLOBAL();
  }
  std::memcpy(p + kDescPopup, popupCopy, kPopupCopySize);
  TblDescriptionRef desc(p, size);

  const std::string extra = Profile(section, "ExtraInfo", "", 80, path);
  PopupCopyRef popup = desc.popup();
  // RelPos takes precedence when both words occur. With neither, the mode and encode table keep
  // what the popup copy brought.
  if (extra.find("RelPos") != std::string::npos) {
    popup.set_extra_info_mode(1);
    popup.set_encode_table(HGLOBAL());
  } else if (extra.find("AgentInfo") != std::string::npos) {
    popup.set_extra_info_mode(3);
    popup.set_encode_table(HGLOBAL());
  }

  Set16(p + kDescColumnCount, WORD(totalCols));
  for (int d = 1; d <= totalCols; ++d) {
    // C keys count from 1. C1=Index,K1 with K1=ifIndex gives column 1 the title "Index" and the
    // object "ifIndex"; a missing C key leaves its column zeroed but still counted.
    const std::string def = Profile(section, win::Format("C%d", d).c_str(), "", 256, path);
    if (def.empty()) continue;
    TblColumnRef column = desc.column(WORD(d));
    const std::vector<std::string_view> parts = SplitCommas(def);
    WORD flags = 0;
    column.set_title(parts[0]);
    if (parts.size() > 1) {
      const std::string key(TrimBlanks(parts[1]));
      if (!key.empty()) {
        // The key's first letter alone marks a function column; its text is looked up like any
        // other object.
        if (key[0] == 'F') flags |= kColFunction;
        column.set_object(Profile(section, key.c_str(), "", int(kColTextSize), path));
      }
    }
    // The third part is compared as it stands, so it must be exactly HIDE.
    if (parts.size() > 2 && parts[2] == "HIDE") flags |= kColHidden;
    column.set_flags(flags);
  }

  ObjectList lists[2];
  const int groups = GetPrivateProfileInt(section, "TotalGrps", 0, path);
  for (int g = 1; g <= groups; ++g) {
    const std::string keys = Profile(section, win::Format("G%d", g).c_str(), "", 120, path);
    for (std::string_view part : SplitCommas(keys)) {
      const std::string key(TrimBlanks(part));
      if (key.empty()) continue;
      const std::string name = Profile(section, key.c_str(), "", int(kColTextSize), path);
      // Group 1 fills the first list and all later groups share the second. G1=K1,K2 with ifIndex
      // and ifDescr gives "ifIndex\nifDescr", a count of 2.
      if (!name.empty()) lists[g == 1 ? 0 : 1].Add(name);
    }
  }
  CopyText(p + kDescList1, kDescListSize, lists[0].text);
  CopyText(p + kDescList2, kDescListSize, lists[1].text);
  Set16(p + kDescList1Count, WORD(iLineCount(lists[0].text.c_str())));
  Set16(p + kDescList2Count, WORD(iLineCount(lists[1].text.c_str())));
  corlan::TrackedUnlock(h, __FILE__, __LINE__);
  return h;
}

// Lines are newlines plus one, so "a\nb" gives 2; null or empty text gives 0.
int iLineCount(const char* text) {
  if (!text || !*text) return 0;
  int n = 1;
  for (const char* c = text; *c; ++c) n += *c == '\n';
  return n;
}

// Modes 1 to 3 index a static table, so the result is never freed; any other mode gives null. Each
// number must match the names in its text.
const ExtraInfoRequest* pExtraInfoRequest(WORD mode) {
  static constexpr ExtraInfoRequest kRequests[] = {
      {"hvChasComGrpIndx\nhvChasComIndx\nhvChasComRelPos", 3},
      {"hvChasGrpEncodeFactor", 1},
      {"hvAgMyComIndx\nipAdEntIfIndex", 2},
  };
  return mode >= 1 && mode <= 3 ? &kRequests[mode - 1] : nullptr;
}

}  // namespace gridpop
