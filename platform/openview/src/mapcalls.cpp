// The platform's handlers of the object calls and of the map interface: the
// objects, their submaps, labels and positions, the address database and
// the registered names. Each is logged with its result.
#include <algorithm>
#include <cstring>

#include "calls.h"
#include "model.h"
#include "openview/ov.h"
#include "openview/traprecord.h"
#include "translator/bytes.h"

namespace openview::detail {

namespace {

using testing::Object;
using translator::ReadLe16;
using translator::ReadLe32;
using translator::WriteLe16;
using translator::WriteLe32;

// The order must follow the request numbers, because CallName takes a name by its distance from
// kMapNextObject: that number itself gives index 0, the next one index 1.
constexpr const char* kMapNames[] = {"MapNextObject",      "MapObjectInfo",        "MapAddresses",
                                     "MapChildren",        "MapObjectOfName",      "MapObjectsWithAddress",
                                     "MapSetLabel",        "MapChangeName",        "MapBindAddress",
                                     "MapCreateSymbol",    "MapChangeSymbolType",  "MapRegisterName",
                                     "AdlRegisterAddress", "AdlAddressesOfName"};
// Stops the build when a request number is added without a name, which would otherwise let
// CallName read past the table.
static_assert(std::size(kMapNames) == kMapRequestEnd - kMapNextObject);

// Also takes WORD and short values, which widen to long without loss, so ids and signed types
// print alike.
std::string Num(long v) { return std::to_string(v); }

// What one handler reads from and writes into its record.
struct Call {
  // Number or name under which the call is logged, as CallName gives it.
  std::string name;
  BYTE* r;
  DWORD size;
  Model& m;

  // Must pass before anything else here touches the record, since the readers and writers below
  // check no bounds. A null record fails for any n.
  bool Has(std::size_t n) const { return r && size >= n; }
  WORD U16(std::size_t at) const { return ReadLe16(r + at); }
  // The cast brings back negative values: the bytes FF FF read as -1, not 65535.
  short S16(std::size_t at) const { return short(ReadLe16(r + at)); }
  std::string Text(std::size_t at, std::size_t n) const { return Field(r + at, n); }
  // Ends a handler whose success may have changed the model: Refresh runs before the call is
  // logged, and not at all on an error. Handlers that just read mostly end in Log instead, which
  // skips the refresh.
  LRESULT Done(const std::string& args, int result) const {
    if (result == kOk) Refresh();
    return Log(name, args, result);
  }
  std::array<short, 4> Position(std::size_t at) const {
    std::array<short, 4> p{};
    for (std::size_t i = 0; i < 4; ++i) p[i] = S16(at + 2 * i);
    return p;
  }
  // Writes the count and then the ids as 16-bit values. A longer list is cut at kMaxListIds, and
  // the count says how many were written, not how many were found.
  void Ids(std::size_t countAt, std::size_t listAt, const std::vector<WORD>& ids) const {
    std::size_t n = std::min(ids.size(), kMaxListIds);
    WriteLe16(r + countAt, WORD(n));
    for (std::size_t i = 0; i < n; ++i) WriteLe16(r + listAt + 2 * i, ids[i]);
  }
  // Fills the address slots of an address record and writes the number filled. Slots past that
  // number are not cleared, so a reader must go by the count.
  void Addresses(const std::vector<std::string>& texts) const {
    std::size_t n = 0;
    for (const std::string& t : texts) {
      // Tested before parsing, because ParseAddress writes into slot n at once and a full list has
      // no such slot.
      if (n == kMaxAddresses) break;
      // A text that is no address does not advance n, so the next one overwrites the slot that
      // ParseAddress has zeroed.
      if (ParseAddress(t, r + rec::kAddrList + rec::kAddrEach * n)) ++n;
    }
    WriteLe16(r + rec::kAddrCount, WORD(n));
  }
};

// Leaves room for the closing zero. A field without a zero byte reads as kAddressText characters
// and is refused here as too long.
bool GoodName(const std::string& s) { return !s.empty() && s.size() < kAddressText; }

// Children are tied to their parent by name, not by id: an object belongs to a submap when its
// submap field equals the parent's selection. Two objects with the same selection therefore have
// the same children.
std::vector<WORD> ChildrenOf(const Model& m, const Object& parent) {
  std::vector<WORD> ids;
  // An object lying in the submap named after itself would be its own child, hence the test of the
  // id.
  for (const auto& o : m.objects)
    if (o.submap == parent.selection && o.id != parent.id) ids.push_back(o.id);
  return ids;
}

// Appends an object with a fresh id and returns the id. The append can move the whole vector, so
// pointers from FindObject must not be used after this call.
WORD AddObject(Model& m, const std::string& submap, short type, const std::array<short, 4>& pos,
               const std::string& selection, const std::string& label) {
  Object o;
  o.id = NextId(m);
  o.type = type;
  o.submap = submap;
  o.selection = selection;
  o.label = label;
  o.position = pos;
  m.objects.push_back(o);
  return o.id;
}

// A (type, name) binding of an address given in the database's form.
LRESULT Bind(const Call& c, const char* how) {
  // Shared by the two binding requests. The word in how is stored with the entry and also decides
  // whether the record's flag counts.
  if (!c.Has(rec::kBindRecord)) return c.Done("bad record", kErrFailed);
  // The record holds kAdlAddressSize bytes of address; they go into a zeroed buffer of the full
  // size that the address functions work on.
  BYTE a[kOvAddressSize] = {};
  std::memcpy(a, c.r + rec::kBindAddr, kAdlAddressSize);
  testing::AdlEntry e{c.S16(rec::kBindType), c.Text(rec::kBindName, kAddressText), "", how};
  WORD flag = c.U16(rec::kBindFlag);
  // Fills in the entry's address in its canonical spelling, so that the comparison below can be a
  // plain string comparison. On failure the address stays empty and the log shows a question mark.
  bool text = AddressText(a, e.address);
  const std::string args = (text ? e.address : "?") + " " + Num(e.type) + " " + e.name + " " + Num(flag);
  if (!text || !GoodName(e.name)) return c.Done(args, kErrBadValue);
  // How an entry came about is not compared. An address already bound is not added again when
  // registered, and unbinding also removes a registered entry.
  auto same = [&](const testing::AdlEntry& x) {
    return x.type == e.type && x.name == e.name && x.address == e.address;
  };
  std::vector<testing::AdlEntry>& adl = c.m.adl;
  // A registration ignores the flag; a binding adds on 0 and removes on 1. Adding an entry that is
  // already there succeeds and leaves a single copy.
  if (std::string(how) == "registered" || flag == 0) {
    if (std::none_of(adl.begin(), adl.end(), same)) adl.push_back(e);
    return c.Done(args, kOk);
  }
  if (flag != 1) return c.Done(args, kErrBadValue);
  // The size before and after tells whether anything matched, so removing an unknown binding gives
  // kErrNoSuchObject.
  std::size_t before = adl.size();
  std::erase_if(adl, same);
  return c.Done(args, adl.size() < before ? kOk : kErrNoSuchObject);
}

}  // namespace

// Requests of the map interface get their name from the table; other numbers are logged as a plus
// sign and the number, so 12 outside that range becomes "+12".
std::string CallName(WORD number) {
  if (number >= kMapNextObject && number < kMapRequestEnd) return kMapNames[number - kMapNextObject];
  return "+" + Num(number);
}

// Runs one request against the record r, which serves for both input and answer. Each case checks
// the record's size first and leaves the switch by break when it is too short. An empty optional
// means that the number is not handled here.
std::optional<LRESULT> MapCall(WORD number, BYTE* r, DWORD size) {
  Call c{CallName(number), r, size, M()};
  Model& m = c.m;
  // Finds the object whose id stands at the given offset. The result is null both for an unknown
  // id and for a record too short to hold one.
  auto object = [&](std::size_t at) { return c.Has(at + 2) ? FindObject(m, c.U16(at)) : nullptr; };
  switch (number) {
    case kCallCurrentObject: {
      if (!c.Has(rec::kCurRecord)) break;
      // Kind 2 answers with the current object and kind 1 stores the caller's value in told. The
      // current object itself is not changed by either.
      WORD kind = c.U16(rec::kCurSubKind);
      if (kind == 2) WriteLe16(r + rec::kCurValue, m.currentObject);
      else if (kind == 1) m.told = c.U16(rec::kCurValue);
      // The value is read again after the write above, so for kind 2 the log shows the id handed
      // out.
      return c.Done(Num(kind) + " " + Num(c.U16(rec::kCurValue)), kind == 1 || kind == 2 ? kOk : kErrBadValue);
    }
    case kCallObjectLabel: {
      if (!c.Has(rec::kLblRecord)) break;
      Object* o = object(rec::kLblId);
      if (!o) return c.Done(Num(c.U16(rec::kLblId)), kErrNoSuchObject);
      PutField(r + rec::kLblText, kNameText, o->label);
      WriteLe16(r + rec::kLblWord, WORD(o->type));
      return c.Done(Num(o->id), kOk);
    }
    case kCallSubmap: {
      if (!c.Has(rec::kSubRecord)) break;
      WORD kind = c.U16(rec::kSubKind);
      std::string name = c.Text(rec::kSubName, kAddressText);
      // Kind 2 turns a name into an id. A selection that matches exactly wins over a label
      // anywhere in the list, hence two passes: for "lab", object 5 with selection "lab" is taken
      // before object 3 labelled "LAB".
      if (kind == 2) {
        const Object* found = nullptr;
        for (const auto& o : m.objects)
          if (!found && o.selection == name) found = &o;
        for (const auto& o : m.objects)
          if (!found && SameText(o.label, name)) found = &o;
        if (!found) return c.Done("2 " + name, kErrNoSuchObject);
        WriteLe16(r + rec::kSubId, found->id);
        return c.Done("2 " + name, kOk);
      }
      // Both remaining kinds start from an id: 3 answers with the object's selection, 7 with the
      // ids of its children.
      if (kind != 3 && kind != 7) return c.Done(Num(kind), kErrBadValue);
      Object* o = object(rec::kSubId);
      const std::string args = Num(kind) + " " + Num(c.U16(rec::kSubId));
      if (!o) return c.Done(args, kErrNoSuchObject);
      if (kind == 3) PutField(r + rec::kSubName, kAddressText, o->selection);
      else c.Ids(rec::kSubCount, rec::kSubIds, ChildrenOf(m, *o));
      return c.Done(args, kOk);
    }
    case kCallDropObject: {
      if (!c.Has(rec::kDropRecord)) break;
      std::string submap = c.Text(rec::kDropName, kAddressText);
      WORD id = c.U16(rec::kDropId);
      short type = c.S16(rec::kDropType);
      const std::string args = submap + " " + Num(id) + " " + Num(type);
      Object* o = FindObject(m, id);
      // Only the object of that type in that submap goes.
      if (!o || o->type != type || o->submap != submap) return c.Done(args, kErrNoSuchObject);
      // The id was copied out of the record, so the test does not depend on o, which dangles once
      // the object is erased. Objects in the submap named after it stay in the list.
      std::erase_if(m.objects, [&](const Object& x) { return x.id == id; });
      // Zero stands for no current object, and ParseMap accepts no object with that id.
      if (m.currentObject == id) m.currentObject = 0;
      return c.Done(args, kOk);
    }
    case kCallNextObjectOfType: {
      if (!c.Has(rec::kOtRecord)) break;
      short type = c.S16(rec::kOtType);
      std::string text = c.Text(rec::kOtText, kAddressText);
      long cursor = long(std::int32_t(ReadLe32(r + rec::kOtCursor)));
      const std::string args = Num(type) + " " + text + " " + Num(cursor);
      // The cursor is the index of the last object answered, not an id. A negative one starts at
      // index 0, while 2 goes on at index 3.
      for (std::size_t at = cursor < 0 ? 0 : std::size_t(cursor) + 1; at < m.objects.size(); ++at) {
        const Object& o = m.objects[at];
        if (o.type != type || !Carries(m, o, text)) continue;
        WriteLe32(r + rec::kOtCursor, DWORD(at));
        WriteLe16(r + rec::kOtId, o.id);
        // The name handed back is the submap that holds the object, not the object's own
        // selection.
        PutField(r + rec::kOtName, kAddressText, o.submap);
        return Log(c.name, args, kOk);
      }
      return Log(c.name, args, kErrNoSuchObject);
    }
    case kCallSetObjectText:
    case kMapChangeName: {
      // The two requests use different records, but both have the object's id at offset 0. Only
      // the rename carries a flag, and it must be 2.
      const bool rename = number == kMapChangeName;
      if (!c.Has(rename ? rec::kRnRecord : rec::kTextRecord)) break;
      Object* o = object(0);
      std::string text = c.Text(rename ? rec::kRnName : rec::kTextText, kAddressText);
      std::string args = Num(c.U16(0)) + " " + text;
      if (rename) args += " " + Num(c.U16(rec::kRnFlag));
      if (!o) return c.Done(args, kErrNoSuchObject);
      if (!GoodName(text) || (rename && c.U16(rec::kRnFlag) != 2)) return c.Done(args, kErrBadValue);
      // A copy, because the next line overwrites the selection. If the new name equals the old
      // one, the object itself still carries it and no child is touched. Otherwise, renaming the
      // last "A" to "B" moves objects in submap "A" to "B", where ChildrenOf finds them again.
      const std::string old = o->selection;
      o->selection = text;
      // The submap is named after its object: its objects follow the name
      // once no object keeps the old one.
      if (std::none_of(m.objects.begin(), m.objects.end(), [&](const Object& x) { return x.selection == old; }))
        for (auto& x : m.objects)
          if (x.submap == old) x.submap = text;
      return c.Done(args, kOk);
    }
    case kCallSetLabel:
    case kCallGetLabel:
    case kMapSetLabel: {
      if (!c.Has(rec::kLabelRecord)) break;
      Object* o = object(rec::kLabelId);
      std::string label = c.Text(rec::kLabelText, kNameText);
      // For a get, the text field is output, so its earlier content is kept out of the log and the
      // model is not refreshed.
      const bool get = number == kCallGetLabel;
      const std::string args = Num(c.U16(rec::kLabelId)) + (get ? "" : " " + label);
      if (!o) return c.Done(args, kErrNoSuchObject);
      if (get) PutField(r + rec::kLabelText, kNameText, o->label);
      else o->label = label;
      return get ? Log(c.name, args, kOk) : c.Done(args, kOk);
    }
    case kCallPosition: {
      if (!c.Has(rec::kPosRecord)) break;
      Object* o = object(rec::kPosId);
      if (!o) return Log(c.name, Num(c.U16(rec::kPosId)), kErrNoSuchObject);
      // The cast keeps the bits of negative coordinates: -1 is written as FFFF, which Position
      // reads back as -1.
      for (std::size_t i = 0; i < 4; ++i) WriteLe16(r + rec::kPosValues + 2 * i, WORD(o->position[i]));
      return Log(c.name, Num(o->id), kOk);
    }
    case kCallCreateObject:
    case kMapCreateSymbol: {
      const bool symbol = number == kMapCreateSymbol;
      if (!c.Has(symbol ? rec::kSymRecord : rec::kCrRecord)) break;
      std::string submap, name, label;
      short type = 0;
      WORD kind = 0;
      std::array<short, 4> pos{};
      if (symbol) {
        Object* parent = object(rec::kSymParent);
        // The parent's name is copied, as AddObject may move the objects. Without a parent the
        // submap stays empty, and the check below answers kErrNoSuchObject.
        if (parent) submap = parent->selection;
        type = c.S16(rec::kSymType);
        pos = c.Position(rec::kSymPos);
        kind = c.U16(rec::kSymKind);
        label = c.Text(rec::kSymLabel, kNameText);
        name = c.Text(rec::kSymName, kAddressText);
      } else {
        submap = c.Text(rec::kCrSubmap, kAddressText);
        type = c.S16(rec::kCrType);
        pos = c.Position(rec::kCrPos);
        kind = c.U16(rec::kCrKind);
        name = c.Text(rec::kCrAddr, kAddressText);
        label = c.Text(rec::kCrLabel, kNameText);
      }
      const std::string args = (symbol ? Num(c.U16(rec::kSymParent)) : submap) + " " + Num(type) + " " + Num(kind) +
                               " " + name + " " + label;
      // Catches an unknown parent as well as a create record with an empty submap field, before
      // the kind and the name are looked at.
      if (submap.empty()) return c.Done(args, kErrNoSuchObject);
      if (kind != 28 || !GoodName(name)) return c.Done(args, kErrBadValue);
      // The new id goes back to the caller in the record; the two layouts keep it at different
      // offsets.
      WriteLe16(r + (symbol ? rec::kSymId : rec::kCrId), AddObject(m, submap, type, pos, name, label));
      return c.Done(args, kOk);
    }
    case kCallNetworkName:
    case kMapRegisterName: {
      const bool network = number == kCallNetworkName;
      if (!c.Has(network ? rec::kNetRecord : rec::kRegRecord)) break;
      testing::NameEntry e{c.Text(0, network ? kNetworkNameText : kAddressText),
                           c.S16(network ? rec::kNetType : rec::kRegType), network ? "network" : "registered"};
      const std::string args = e.name + " " + Num(e.type);
      if (e.name.empty()) return c.Done(args, kErrBadValue);
      // A name counts as known when it matches without regard to case and came in the same way. A
      // registered name thus does not block the same network name. The type is not compared, so
      // the first entry keeps its own.
      auto known = std::find_if(m.names.begin(), m.names.end(),
                                [&](const testing::NameEntry& x) { return SameText(x.name, e.name) && x.how == e.how; });
      // A repeated network name is an error, a repeated registration succeeds without a second
      // entry. Neither changes the model, so there is no refresh.
      if (known != m.names.end()) return Log(c.name, args, network ? kErrNameKnown : kOk);
      m.names.push_back(e);
      return c.Done(args, kOk);
    }
    case kCallSetIcon: {
      if (!c.Has(rec::kIconRecord)) break;
      Object* o = object(rec::kIconId);
      std::string path = c.Text(rec::kIconPath, kIconPathText);
      const std::string args = Num(c.U16(rec::kIconId)) + " " + path;
      if (!o) return c.Done(args, kErrNoSuchObject);
      // An empty path takes the icon away, since MapText and ObjectLine pass over empty ones.
      o->icon = path;
      return c.Done(args, kOk);
    }
    case kMapNextObject: {
      if (!c.Has(rec::kMnRecord)) break;
      // The id field is 32 bits wide here, which leaves -1 free as the start of the walk. With
      // objects 4 and 9, -1 gives 4, 4 gives 9, and 9 ends the walk with kErrNoSuchObject. An
      // unknown id ends it too.
      long id = long(std::int32_t(ReadLe32(r + rec::kMnId)));
      auto at = m.objects.begin();
      if (id != -1) {
        at = std::find_if(m.objects.begin(), m.objects.end(), [&](const Object& o) { return o.id == id; });
        if (at != m.objects.end()) ++at;
      }
      if (at == m.objects.end()) return Log(c.name, Num(id), kErrNoSuchObject);
      WriteLe32(r + rec::kMnId, at->id);
      return Log(c.name, Num(id), kOk);
    }
    case kMapObjectInfo: {
      if (!c.Has(rec::kInfoRecord)) break;
      Object* o = object(rec::kInfoId);
      if (!o) return Log(c.name, Num(c.U16(rec::kInfoId)), kErrNoSuchObject);
      WriteLe16(r + rec::kInfoType, WORD(o->type));
      PutField(r + rec::kInfoName, kAddressText, o->selection);
      return Log(c.name, Num(o->id), kOk);
    }
    case kMapAddresses:
    case kAdlAddressesOfName: {
      if (!c.Has(rec::kAddrRecord)) break;
      short type = c.S16(rec::kAddrType);
      std::string name = c.Text(rec::kAddrName, kAddressText);
      std::vector<std::string> found;
      // The map request needs the type and the exact name. The database request has no regard for
      // type or case, so one address can turn up under several entries and is listed once.
      if (number == kMapAddresses) {
        found = AddressesOf(m, type, name);
      } else {
        for (const auto& e : AddressEntries(m))
          if (SameText(e.name, name) && std::find(found.begin(), found.end(), e.address) == found.end())
            found.push_back(e.address);
      }
      c.Addresses(found);
      const std::string args = (number == kMapAddresses ? Num(type) + " " : "") + name;
      // Finding nothing is an error for the database request alone; the map request succeeds with
      // a count of 0.
      return Log(c.name, args, found.empty() && number == kAdlAddressesOfName ? kErrNoSuchObject : kOk);
    }
    case kMapChildren: {
      if (!c.Has(rec::kIdsRecord)) break;
      Object* o = object(rec::kIdsKey);
      if (!o) return Log(c.name, Num(c.U16(rec::kIdsKey)), kErrNoSuchObject);
      c.Ids(rec::kIdsCount, rec::kIdsList, ChildrenOf(m, *o));
      return Log(c.name, Num(o->id), kOk);
    }
    case kMapObjectsWithAddress: {
      if (!c.Has(rec::kIdsRecord)) break;
      // The key field holds a type here, whereas kMapChildren reads an object id from the same
      // place.
      short type = c.S16(rec::kIdsKey);
      std::string text = c.Text(rec::kIdsText, kAddressText);
      std::vector<WORD> ids;
      for (const auto& o : m.objects)
        if (o.type == type && Carries(m, o, text)) ids.push_back(o.id);
      c.Ids(rec::kIdsCount, rec::kIdsList, ids);
      // An empty list is still a success; the caller sees it by the count.
      return Log(c.name, Num(type) + " " + text, kOk);
    }
    case kMapObjectOfName: {
      if (!c.Has(rec::kOnRecord)) break;
      std::string name = c.Text(rec::kOnName, kAddressText);
      // Selections need not be unique, so the first object in list order is the answer. The
      // comparison is exact, including case.
      for (const auto& o : m.objects)
        if (o.selection == name) {
          WriteLe16(r + rec::kOnId, o.id);
          return Log(c.name, name, kOk);
        }
      return Log(c.name, name, kErrNoSuchObject);
    }
    case kMapBindAddress:
      return Bind(c, "bound");
    case kAdlRegisterAddress:
      return Bind(c, "registered");
    case kMapChangeSymbolType: {
      if (!c.Has(rec::kStRecord)) break;
      Object* o = object(rec::kStId);
      const std::string args = Num(c.U16(rec::kStId)) + " " + Num(c.S16(rec::kStType));
      if (!o) return c.Done(args, kErrNoSuchObject);
      o->type = c.S16(rec::kStType);
      return c.Done(args, kOk);
    }
    // Tells the caller that this function neither handled nor logged the number.
    default:
      return std::nullopt;
  }
  // Reached by the breaks above when the record is null or too short. Nothing has been read from
  // it or written to it.
  return Log(c.name, "bad record", kErrFailed);
}

}  // namespace openview::detail
