// The map platform's calls for the bridge's adding and map-object code: list
// answers come back as blocks, which are read within their counts and freed.
#include "ovmap.h"

#include <cstring>

#include "openview/ov.h"
#include "openview/traprecord.h"
#include "translator/bytes.h"
#include "win/memory.h"

namespace maplink::ov {

namespace {

// The ids of a list block of `count` 16-bit ids, read no further than the block.
std::vector<WORD> TakeIds(WORD count, HGLOBAL block) {
  std::vector<WORD> ids;
  // A handle that can't be locked gives an empty list, but the block is still freed below.
  if (auto* p = static_cast<const BYTE*>(GlobalLock(block))) {
    // The count is capped by what the block can hold: a count of 8 with a 10-byte block reads 5
    // ids.
    std::size_t n = std::min<std::size_t>(count, GlobalSize(block) / 2);
    for (std::size_t i = 0; i < n; ++i) ids.push_back(translator::ReadLe16(p + 2 * i));
    GlobalUnlock(block);
  }
  // Ownership ends here whether or not the lock worked, so callers must not touch the handle after
  // this call.
  if (block) GlobalFree(block);
  return ids;
}

// Works like TakeIds, but on records of kOvAddressSize bytes that are turned into text. An address
// that does not convert is left out, so the result can be shorter than the count and positions
// need not match the block's.
std::vector<std::string> TakeAddresses(WORD count, HGLOBAL block) {
  std::vector<std::string> out;
  if (auto* p = static_cast<const BYTE*>(GlobalLock(block))) {
    std::size_t n = std::min<std::size_t>(count, GlobalSize(block) / openview::kOvAddressSize);
    for (std::size_t i = 0; i < n; ++i) {
      // Zeroed for each address, so nothing of the previous text can show through.
      char text[openview::kAddressText] = {};
      if (openview::OVNetAddrToString(p + i * openview::kOvAddressSize, text, sizeof text) == 0) out.push_back(text);
    }
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);
  return out;
}

}  // namespace

// CurrentObject and TellQueued share one platform call; its first argument selects between reading
// into the pointer (2) and handing a value over (1).
int CurrentObject(WORD* object) { return openview::OVCurrentObject(2, object); }

// The parameter is a local copy, so anything the platform writes back through the pointer is lost
// to the caller.
int TellQueued(WORD value) { return openview::OVCurrentObject(1, &value); }

// The buffer starts zeroed and is copied out whatever the result, so a failing call replaces the
// caller's old label. Check the result before using the text. ObjectName, NextOfType,
// GetObjectLabel and TypeAndName follow the same pattern.
int ObjectLabelWord(WORD object, std::string* label, WORD* word) {
  char text[openview::kNameText] = {};
  int r = openview::OVObjectLabel(object, text, word);
  *label = text;
  return r;
}

int ObjectName(WORD object, std::string* name) {
  char text[openview::kAddressText] = {};
  int r = openview::OVObjectName(object, text);
  *name = text;
  return r;
}

int SubmapOfName(const std::string& name, WORD* submap) { return openview::OVSubmapOfName(name.c_str(), submap); }

// The count starts at 0, so a call that sets nothing yields an empty list. TakeIds runs even on
// failure, because it is also what frees the block; the other list calls below do the same.
int SubmapObjects(WORD submap, std::vector<WORD>* objects) {
  WORD count = 0;
  HGLOBAL list;
  int r = openview::OVSubmapObjects(submap, &count, &list);
  *objects = TakeIds(count, list);
  return r;
}

// The platform takes types as signed 16-bit values. Types such as 8978 pass unchanged, while 65535
// would arrive as -1.
int DropObject(const std::string& name, WORD object, WORD type) {
  return openview::OVDropObject(name.c_str(), object, short(type), "");
}

// The cursor belongs to the caller and must be kept unchanged between calls, since it is the only
// state of the walk.
int NextOfType(WORD type, const std::string& name, long* cursor, WORD* object, std::string* found) {
  char text[openview::kAddressText] = {};
  int r = openview::OVNextObjectOfType(short(type), name.c_str(), cursor, object, text);
  *found = text;
  return r;
}

int SetObjectText(WORD object, const std::string& text) { return openview::OVSetObjectText(object, text.c_str()); }
int SetObjectLabel(WORD object, const std::string& label) { return openview::OVSetLabel(object, label.c_str()); }

int GetObjectLabel(WORD object, std::string* label) {
  char text[openview::kNameText] = {};
  int r = openview::OVGetLabel(object, text);
  *label = text;
  return r;
}

// The platform writes straight into the array's four shorts, so Position must stay a plain block
// of exactly that size.
int ObjectPosition(WORD object, Position* position) { return openview::OVGetPosition(object, position->data()); }

// The new object's id is received only because the call wants a place for it. A caller that needs
// the id has to look the object up afterwards.
int CreateObject(const std::string& submap, WORD type, const Position& position, WORD kindValue,
                 const std::string& address, const std::string& label) {
  WORD id = 0;
  return openview::OVCreateObject(submap.c_str(), short(type), position.data(), kindValue, address.c_str(),
                                  label.c_str(), &id);
}

int NetworkName(const std::string& name, WORD type) { return openview::OVSetNetworkName(name.c_str(), short(type)); }
int SetIcon(WORD object, const std::string& path) { return openview::OVSetIcon(object, path.c_str()); }

int RegisterAddress(const BYTE* ovAddress, WORD type, const std::string& name) {
  return openview::AdlRegisterAddress(ovAddress, short(type), name.c_str(), 0);
}

// Texts come from TakeAddresses, so a result of 0 can still go with an empty list; callers have to
// test both.
int AddressesOfName(const std::string& name, std::vector<std::string>* addresses) {
  WORD count = 0;
  HGLOBAL block;
  int r = openview::AdlAddressesOfName(name.c_str(), &count, &block);
  *addresses = TakeAddresses(count, block);
  return r;
}

// The cursor doubles as the object id: its low 16 bits are the object just reached. Start with -1
// and pass the same cursor again for each step. *object is written even when the walk has ended,
// so test the result first.
int NextMapObject(long* cursor, WORD* object) {
  int r = openview::MapNextObject(cursor);
  *object = WORD(*cursor);
  return r;
}

int TypeAndName(WORD object, WORD* type, std::string* name) {
  short t = 0;
  char text[openview::kAddressText] = {};
  int r = openview::MapObjectInfo(object, &t, text);
  *type = WORD(t);
  *name = text;
  return r;
}

int Label(WORD object, std::string* label) { return GetObjectLabel(object, label); }

// The platform's order is kept, which matters because bObjectAddress and others take the first
// entry as the object's address.
int AddressesOf(WORD type, const std::string& name, std::vector<std::string>* addresses) {
  WORD count = 0;
  HGLOBAL block;
  int r = openview::MapAddresses(short(type), name.c_str(), &count, &block);
  *addresses = TakeAddresses(count, block);
  return r;
}

// The ids are passed on as they come, zeros included; the callers in ovobject.cpp skip zero ids
// themselves.
int Children(WORD object, std::vector<WORD>* children) {
  WORD count = 0;
  HGLOBAL list;
  int r = openview::MapChildren(object, &count, &list);
  *children = TakeIds(count, list);
  return r;
}

int ObjectOfName(const std::string& name, WORD* object) { return openview::MapObjectOfName(name.c_str(), object); }

int ObjectsWithAddress(WORD type, const std::string& address, std::vector<WORD>* objects) {
  WORD count = 0;
  HGLOBAL list;
  int r = openview::MapObjectsWithAddress(short(type), address.c_str(), &count, &list);
  *objects = TakeIds(count, list);
  return r;
}

int SetLabel(WORD object, const std::string& label) { return openview::MapSetLabel(object, label.c_str()); }
int ChangeName(WORD object, const std::string& name) { return openview::MapChangeName(object, name.c_str(), 2); }

// The flag goes through unchanged. bRenameFlatNet passes 0 for the name an address gets and 1 for
// the name it gives up.
int Bind(const BYTE* ovAddress, WORD type, const std::string& name, WORD flag) {
  return openview::MapBindAddress(ovAddress, short(type), name.c_str(), flag);
}

// As in CreateObject, the new id is dropped. vPlaceHubOnSegment therefore binds the address by
// type and name, not by id.
int CreateSymbol(WORD parent, WORD type, const Position& position, const std::string& label, const std::string& name) {
  WORD id = 0;
  return openview::MapCreateSymbol(parent, short(type), position.data(), 28, label.c_str(), name.c_str(), &id);
}

int ChangeSymbolType(WORD object, WORD type) { return openview::MapChangeSymbolType(object, short(type)); }
int RegisterName(const std::string& name, WORD type) { return openview::MapRegisterName(name.c_str(), short(type)); }

int TextToNetAddress(const std::string& text, BYTE* out) { return openview::OVStringToNetAddr(text.c_str(), out); }

int AdlNetworkText(const std::string& text, std::string* out) {
  // The record is read as text up to its first zero byte, with strnlen stopping at the record's
  // end when there is none. Because it starts zeroed, a call that writes nothing gives an empty
  // string.
  BYTE record[openview::kAdlRecordSize] = {};
  int r = openview::OVAdlAddressRecord(text.c_str(), record);
  out->assign(reinterpret_cast<const char*>(record), strnlen(reinterpret_cast<const char*>(record), sizeof record));
  return r;
}

int AdlAllNets(const std::string& address, const std::string& name, WORD type) {
  return openview::OVAdlRegisterName(address.c_str(), name.c_str(), short(type));
}

// The walk stops at the first nonzero result, so an error midway looks the same as the end, and
// the function returns 0 in both cases with the entries read so far.
int AdlEntries(std::vector<AdlEntry>* entries) {
  entries->clear();
  DWORD position = 0;
  short type = 0;
  // Both buffers are reused at each step; push_back copies the address before the next step
  // overwrites it. The name is fetched because the call needs room for it, and is not kept.
  char address[openview::kAddressText] = {}, name[openview::kAddressText] = {};
  // The walk is bounded by what the database can hold.
  for (int guard = 0; guard < 65536 && openview::OVAdlNextEntry(&position, &type, address, name) == 0; ++guard)
    entries->push_back({address, WORD(type)});
  return 0;
}

}  // namespace maplink::ov
