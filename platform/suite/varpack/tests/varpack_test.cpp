/*
 * Packs MIB names, instances and values into request blocks (HPDs) and checks both ends: the
 * template and fixed area as the translator reads them, and the values as a dialog gets them back.
 * A request starts as a name list, from which a descriptor and, where rows are addressed, an
 * instance block are made; BuildHpd joins them into one HPD. Tests then open that HPD, write
 * results into its data area by hand or through SetValue and DecodeValue, and convert them to
 * text. Ownership runs through it all: a successful BuildHpd takes over the list and descriptor, a
 * failed one leaves them with the caller, and the fixture checks for leaked or still locked blocks
 * after each test.
 */
#include "varpack/varpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agentrec/mibinstance.h"
#include "corlan/corlan.h"
#include "translator/hpd.h"
#include "translator/index_coding.h"
#include "translator/template_lookup.h"
#include "translator/value_coding.h"
#include "varsess/mib.h"
#include "varsess/varsess.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/temp_station.h"

namespace {

using win::testing::TempStation;

using namespace translator;
using namespace varpack;

// Test objects of every type and display form, beside the suite's own.
const char kTestObjects[] =
    "table tTab grp com\n"
    "table tTail tail\n"
    "object tInt 1.3.6.1.4.1.63217.9.1 integer signed enum on=1,off=2\n"
    "object tCounter 1.3.6.1.4.1.63217.9.2 counter unsigned\n"
    "object tText 1.3.6.1.4.1.63217.9.5 text text size 16\n"
    "object tOctets 1.3.6.1.4.1.63217.9.6 octets hex size 8\n"
    "object tHw 1.3.6.1.4.1.63217.9.7 hwaddr hwaddr\n"
    "object tIp 1.3.6.1.4.1.63217.9.8 ipaddr ipaddr\n"
    "object tOid 1.3.6.1.4.1.63217.9.9 oid oid\n"
    "object tTextHex 1.3.6.1.4.1.63217.9.10 text hex size 4\n"
    "object tRow 1.3.6.1.4.1.63217.9.20.1.1 integer signed table tTab\n"
    "object tRowName 1.3.6.1.4.1.63217.9.20.1.2 text text size 8 table tTab\n"
    "object tTailed 1.3.6.1.4.1.63217.9.21.1.1 integer signed table tTail\n";

// Gives each test its own station and session. The ledger is checked at the end, so a test must
// free its HPD, and any list, descriptor or instance block that no HPD took over, before it
// returns.
class Varpack : public ::testing::Test {
 protected:
  // The order matters: the MIB text is in place before the session opens, so that the test objects
  // can be found by name. The ledger mark is taken before OpenSession, so whatever the session
  // allocates counts as a leak unless CloseSession gives it back.
  void SetUp() override {
    station_.WriteSuiteFile(varsess::kMibFileName, std::string(varsess::BuiltInMibText()) + kTestObjects);
    mark_ = win::ledger::MarkNow();
    session_ = varsess::OpenSession();
    ASSERT_GT(session_, 0);
    corlan::TextToNetAddr(dest_, "10.1.2.3");
  }
  // The session is closed first because its own blocks were allocated after the mark and would
  // otherwise be reported as leaks.
  void TearDown() override {
    varsess::CloseSession(session_);
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark_));
    EXPECT_TRUE(win::ledger::LockedBlocks().empty());
  }

  // Names are separated by newlines with none at the end, since the count is the number of
  // newlines plus one: "a\nb" gives 2. The caller owns the list until a BuildHpd succeeds with it.
  HGLOBAL List(const char* names) {
    WORD count = 1;
    for (const char* p = names; *p; ++p) count += *p == '\n';
    HGLOBAL list;
    EXPECT_EQ(varsess::MakeNameList(session_, 0, names, 0, count, &list), 0) << names;
    return list;
  }
  // The whole road of a request: list, descriptor, instance, HPD.
  HGLOBAL Build(WORD kind, const char* names, const std::uint8_t* instance = nullptr) {
    // Returns a null handle if no descriptor can be made, after freeing the list. On success the
    // caller has only the HPD to free, as list and descriptor now belong to it.
    HGLOBAL list = List(names);
    HGLOBAL desc = MakeDescriptor(nullptr, list, -1, kind, 0);
    if (!desc) {
      varsess::FreeNameList(list);
      return HGLOBAL();
    }
    // Stays a null handle when no instance is given, which BuildHpd accepts for scalars and for
    // walks from the start of a table.
    HGLOBAL inst;
    if (instance) {
      EXPECT_EQ(MakeInstance(list, -1, instance, &inst), 0);
    }
    // The tag 0x1234, the reply window 0x55 and the device type 7 are arbitrary but distinct, so
    // that the first test can find each of them again in the header.
    HGLOBAL hpd = BuildHpd(nullptr, list, desc, inst, 0x1234, HWND(0x55), 1, 1, 0, dest_, "public", 7);
    // BuildHpd does not take over the instance block, unlike the list and the descriptor, so it is
    // freed here whether or not the build succeeded.
    if (inst) corlan::TrackedFree(inst, __FILE__, __LINE__);
    EXPECT_TRUE(hpd);
    return hpd;
  }

  TempStation station_;
  win::ledger::Mark mark_ = 0;
  LONG session_ = 0;
  std::uint8_t dest_[11] = {};
};

// A locked HPD with its template as the translator fetches it.
struct Opened {
  // Locks the HPD and its descriptor for the lifetime of the object. An Opened must therefore go
  // out of scope before FreeHpd is called, which is why tests hold it in an inner block.
  explicit Opened(HGLOBAL h) : handle(h) {
    p = static_cast<std::uint8_t*>(GlobalLock(h));
    record = HpdRef(p, GlobalSize(h));
    // The library is empty, so the template can only come from the HPD itself.
    TemplateLibrary none;
    // Each step runs only if the one before it succeeded, so status keeps the first failure and
    // the later members stay at their defaults.
    status = FetchTemplate(record, none, tmpl);
    if (status == 0) status = ReadTemplateHeader(tmpl, header);
    if (status == 0) status = FixedAreaOf(record, header, fixed);
    // Locked whatever the status is, because the destructor unlocks it without looking at status.
    desc = static_cast<std::uint8_t*>(GlobalLock(HGLOBAL(record.hpd_descriptor())));
  }
  // The template is let go first. The descriptor is unlocked before the HPD because its handle is
  // read out of the HPD's own memory, which must still be locked at that moment.
  ~Opened() {
    tmpl.Reset();
    GlobalUnlock(HGLOBAL(record.hpd_descriptor()));
    GlobalUnlock(handle);
  }
  std::vector<std::uint32_t> Oid(std::size_t item) {
    std::vector<std::uint32_t> oid;
    tmpl.ReadOid(tmpl.item(item).oid_offset(), oid);
    return oid;
  }
  // The data area follows the short header and the fixed area, whose size depends on the kind of
  // request. For a walk this is the first row.
  std::uint8_t* data() { return p + kHpdShortHeaderSize + record.hpd_fixedSize(); }
  HGLOBAL handle;
  std::uint8_t* p = nullptr;
  HpdRef record{nullptr, 0};
  SvcTemplate tmpl;
  TemplateHeader header;
  ByteArea fixed;
  std::uint8_t* desc = nullptr;
  int status = -1;
};

std::vector<std::uint32_t> Oid(const char* text) {
  std::vector<std::uint32_t> v;
  varsess::ParseOid(text, v);
  return v;
}

// Template items count from 1 here, and a scalar takes one item: two names fill items 1 and 2 and
// the end item is number 3.
TEST_F(Varpack, GetOfScalarsIsACompleteShortFormRecord) {
  HGLOBAL hpd = Build(kKindGet, "sysObjectID\nhqAgentMibLevel");
  ASSERT_TRUE(hpd);
  {
    Opened h(hpd);
    ASSERT_EQ(h.status, 0);
    const HpdRef& r = h.record;
    EXPECT_TRUE(r.short_form());
    EXPECT_EQ(r.hpd_hwndReply(), HWND(0x55));
    EXPECT_EQ(r.hpd_tag(), 0x1234);
    EXPECT_EQ(r.hpd_ready(), kHpdReadyValue);
    // The inline flag is clear because the template sits in a block of its own, named by
    // hpd_hTemplate.
    EXPECT_EQ(r.hpd_service() & kServiceInlineTemplate, 0);
    EXPECT_TRUE(r.hpd_hTemplate());
    EXPECT_NE(r.hpd_descriptor(), 0);
    // The HPD has data although hpd_hData is null: the result area is part of the block itself, as
    // the block size further down shows by adding header, fixed area and data length.
    EXPECT_EQ(r.hpd_hasData(), 1);
    EXPECT_FALSE(r.hpd_hData());
    EXPECT_EQ(r.hpd_fixedSize(), kFixedSizeGet);
    EXPECT_EQ(r.hpd_community(), "public");
    EXPECT_EQ(std::memcmp(r.data() + kHpdDest, dest_, 11), 0);
    EXPECT_EQ(ReadLe16(r.data() + 7), 7);  // device type
    EXPECT_EQ(r.block_size(), kHpdShortHeaderSize + kFixedSizeGet + r.hpd_dataLen());
    EXPECT_EQ(h.tmpl.source(), TemplateSource::kAttached);
    EXPECT_EQ(h.header.kind, kKindGet);
    EXPECT_EQ(h.header.fixedSize, kFixedSizeGet);
    EXPECT_EQ(h.header.varbindCount, 2);
    EXPECT_EQ(h.tmpl.item(1).op(), kOpScalar);
    EXPECT_EQ(h.tmpl.item(1).type(), kTypeOid);
    EXPECT_EQ(h.Oid(1), Oid("1.3.6.1.2.1.1.2"));
    EXPECT_EQ(h.tmpl.item(2).op(), kOpScalar);
    EXPECT_EQ(h.tmpl.item(2).type(), kTypeInteger);
    EXPECT_EQ(h.tmpl.item(2).size(), 4);  // integers are 32 bits
    // Fields lie back to back: the integer starts where the OID field ends.
    EXPECT_EQ(h.tmpl.item(2).offset(), h.tmpl.item(1).offset() + h.tmpl.item(1).size());
    EXPECT_EQ(h.tmpl.item(3).op(), kOpEnd);
    // A get holds a single row, so the stride is the whole data length. In a walk it is one of
    // several.
    EXPECT_EQ(RowStride(h.desc), r.hpd_dataLen());
    EXPECT_LE(h.tmpl.item(2).offset() + 4u, r.hpd_dataLen());
  }
  FreeHpd(hpd);
}

// One instance block serves three names, and each takes only what its index needs: the first
// column ends in 3.7 from group and component, the second in 12 from the first index, and the
// scalar gets .0 whatever the block holds.
TEST_F(Varpack, TableObjectsTakeTheirInstanceFromTheMibInstanceFields) {
  std::uint8_t mi[agentsrv::kMibInstanceSize] = {};
  agentsrv::MibInstanceRef ref(mi);
  ref.set_first_index(12);
  ref.set_component(7);
  ref.set_group(3);
  HGLOBAL hpd = Build(kKindGet, "hvChasComType\nhvAgMyIfCfgFname\nhvAgInfoVer", mi);
  ASSERT_TRUE(hpd);
  {
    Opened h(hpd);
    ASSERT_EQ(h.status, 0);
    struct Want {
      const char* oid;
    } want[] = {{"1.3.6.1.4.1.63217.2.6.1.1.4.3.7"}, {"1.3.6.1.4.1.63217.2.3.1.1.3.12"},
                {"1.3.6.1.4.1.63217.2.1.1.0"}};
    std::size_t at = 1;
    SubIds buffer;
    for (const auto& w : want) {
      SubIds instance, oid;
      InstanceResult r = BuildInstance(h.tmpl, at, h.fixed, kKindGet, false, buffer, instance);
      ASSERT_EQ(r.status, 0);
      ASSERT_EQ(VarbindOid(h.tmpl, h.tmpl.item(at), instance, oid), 0);
      EXPECT_EQ(oid, Oid(w.oid));
      // An indexed column is followed by items describing its index, so the next varbind is not
      // simply at + 1; BuildInstance reports where it starts.
      at = r.next;
    }
  }
  FreeHpd(hpd);
}

TEST_F(Varpack, WalkFromTheStartHasItsRowsFieldFourBytesBeforeTheRows) {
  HGLOBAL hpd = Build(kKindWalk, "hvAgOthIfGrpIndx\nhvAgOthIfComIndx\nhvAgOthIfIndx\nhvAgOthIfIpAddr");
  ASSERT_TRUE(hpd);
  {
    Opened h(hpd);
    ASSERT_EQ(h.status, 0);
    EXPECT_EQ(h.header.kind, kKindWalk);
    EXPECT_EQ(h.record.hpd_fixedSize(), kFixedSizeWalk);
    // A walk template opens with the rows item, which moves the first column to item 2.
    TemplateItemRef rows = h.tmpl.item(1);
    EXPECT_EQ(rows.op(), kOpRows);
    // Where the table dialog reads the count: 124 + hpd_fixedSize.
    EXPECT_EQ(kHpdShortHeaderSize + rows.offset(), 124u + h.record.hpd_fixedSize());
    // The row count is a 16-bit word in the last four bytes of the fixed area. With a 128-byte
    // header, that puts it at 124 plus the fixed size, four bytes before the first row.
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.row_word(), RowStride(h.desc));
    // Space for kWalkRows rows is reserved when the request is built; the count says how many of
    // them are filled.
    EXPECT_EQ(h.record.hpd_dataLen(), kWalkRows * RowStride(h.desc));
    // The first get-next asks for the column itself: an empty raw instance.
    SubIds buffer, instance, oid;
    // The index fields are still as BuildHpd left them, with no row read back yet, so the instance
    // comes out empty and get-next returns the first row of the column.
    InstanceResult r = BuildInstance(h.tmpl, 2, h.fixed, kKindWalk, false, buffer, instance);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(instance.empty());
    EXPECT_EQ(h.tmpl.item(3).op(), kOpIndex);
    EXPECT_EQ(h.tmpl.item(3).type(), kTypeText);
  }
  FreeHpd(hpd);
}

// Built step by step rather than through Build, because SetRangeEnd needs the start and end
// instance blocks after the HPD exists. The range runs from group 1, component 0 to group 2,
// component 255.
TEST_F(Varpack, RangeWalkComparesItsIndexWithTheEndFromOrdinal12) {
  std::uint8_t start[agentsrv::kMibInstanceSize] = {}, end[agentsrv::kMibInstanceSize] = {};
  agentsrv::MibInstanceRef(start).set_group(1);
  agentsrv::MibInstanceRef(start).set_component(0);
  agentsrv::MibInstanceRef(end).set_group(2);
  agentsrv::MibInstanceRef(end).set_component(255);
  HGLOBAL list = List("hvChasComGrpIndx\nhvChasComIndx");
  HGLOBAL desc = MakeDescriptor(nullptr, list, -1, kKindRangedWalk, 0);
  ASSERT_TRUE(desc);
  HGLOBAL s, e;
  ASSERT_EQ(MakeInstance(list, -1, start, &s), 0);
  ASSERT_EQ(MakeInstance(list, -1, end, &e), 0);
  HGLOBAL hpd = BuildHpd(nullptr, list, desc, s, 1, HWND(1), 1, 1, 0, dest_, "public", 0);
  ASSERT_TRUE(hpd);
  ASSERT_EQ(SetRangeEnd(hpd, s, e), 0);
  corlan::TrackedFree(s, __FILE__, __LINE__);
  corlan::TrackedFree(e, __FILE__, __LINE__);
  {
    Opened h(hpd);
    ASSERT_EQ(h.status, 0);
    bool past = true;
    // IsPastEnd compares the current index in the fixed area with the stored end: 1.0 is not past
    // 2.255. Changing the group byte to 3 below stands for a row that was read back.
    ASSERT_EQ(IsPastEnd(h.tmpl, h.fixed, past), 0);
    EXPECT_FALSE(past);
    // A row of group 3 lies past the end.
    h.fixed.at(kFixStart + IndexFieldOffset(std::uint8_t(varsess::InstancePart::kGrp)))[0] = 3;
    ASSERT_EQ(IsPastEnd(h.tmpl, h.fixed, past), 0);
    EXPECT_TRUE(past);
    // The first request starts one before the start row.
    h.fixed.at(kFixStart + IndexFieldOffset(std::uint8_t(varsess::InstancePart::kGrp)))[0] = 1;
    SubIds buffer, instance;
    // Get-next returns the row after the one asked for, so the first request must step back or it
    // would skip the start row. Before 1.0 there is no lower component, so the instance shrinks to
    // just 1, and the next row after that is 1.0.
    ASSERT_EQ(BuildInstance(h.tmpl, 2, h.fixed, kKindRangedWalk, true, buffer, instance).status, 0);
    EXPECT_EQ(instance, (SubIds{1}));
  }
  // Null instance handles are refused with an error code, and the HPD is still there to be freed.
  EXPECT_EQ(SetRangeEnd(hpd, HGLOBAL(), HGLOBAL()), kErrBadInstance);
  FreeHpd(hpd);
}

// A range over a table indexed by a tail can only be the whole table: the
// request goes out as a walk from the table's start, each row's OID carried
// on as the next request's raw instance, the repost after a full data area
// included, and the range end the caller sets changes nothing.
TEST_F(Varpack, RangeWalkOfATailTableWalksTheWholeTable) {
  std::uint8_t start[agentsrv::kMibInstanceSize] = {}, end[agentsrv::kMibInstanceSize] = {};
  // An end of all 0xFF bytes, with a slot set on top, shows that its contents do not matter for
  // such a table.
  std::memset(end, 0xFF, sizeof end);
  agentsrv::MibInstanceRef(start).set_slot(3);
  agentsrv::MibInstanceRef(end).set_slot(3);
  HGLOBAL list = List("ipAdEntAddr\nipAdEntIfIndex");
  HGLOBAL desc = MakeDescriptor(nullptr, list, -1, kKindRangedWalk, 0);
  ASSERT_TRUE(desc);
  HGLOBAL s, e;
  ASSERT_EQ(MakeInstance(list, -1, start, &s), 0);
  ASSERT_EQ(MakeInstance(list, -1, end, &e), 0);
  HGLOBAL hpd = BuildHpd(nullptr, list, desc, s, 1, HWND(1), 1, 1, 0, dest_, "public", 0);
  ASSERT_TRUE(hpd);
  EXPECT_EQ(SetRangeEnd(hpd, s, e), 0);
  corlan::TrackedFree(s, __FILE__, __LINE__);
  corlan::TrackedFree(e, __FILE__, __LINE__);
  {
    Opened h(hpd);
    ASSERT_EQ(h.status, 0);
    // The kind is changed in the template and in the service word, while the descriptor keeps the
    // kind the caller asked for. Code that needs to know how the request really runs must look at
    // the template header.
    EXPECT_EQ(h.header.kind, kKindWalk);
    EXPECT_EQ(h.record.hpd_service(), 0x0100 + kKindWalk);
    EXPECT_EQ(ReadLe16(h.desc + kDescKind), kKindRangedWalk);  // as the caller asked
    EXPECT_EQ(h.tmpl.item(1).op(), kOpRows);
    bool past = true;
    ASSERT_EQ(IsPastEnd(h.tmpl, h.fixed, past), 0);
    EXPECT_FALSE(past);
    // Both columns start at the column itself, whatever the start instance held.
    SubIds buffer, instance;
    for (std::size_t at : {std::size_t(2), std::size_t(5)}) {  // past an index and a length item
      ASSERT_EQ(h.tmpl.item(at).op(), kOpIndexed);
      ASSERT_EQ(BuildInstance(h.tmpl, at, h.fixed, h.header.kind, false, buffer, instance).status, 0);
      EXPECT_TRUE(instance.empty()) << at;
    }
    // A row read back: the next request, and a repost, ask after that row.
    const SubIds row = {10, 1, 2, 3};
    for (std::size_t at : {std::size_t(2), std::size_t(5)}) {  // past an index and a length item
      // Builds what an agent would return: the column's OID followed by the row, here 10.1.2.3.
      // ReadIndexFields takes the column part off and stores the rest in the fixed area for the
      // next request.
      SubIds oid = h.Oid(at);
      oid.insert(oid.end(), row.begin(), row.end());
      ASSERT_EQ(ReadIndexFields(h.tmpl, at, oid, h.fixed, h.header.kind, IndexFor::kWalk, 0, buffer).status, 0);
    }
    // Computed from the kind in the template, as the step back depends on it. Here it is false, so
    // a repost asks after the same row; a step back would give an instance other than 10.1.2.3.
    const bool ranged = h.header.kind == kKindRangedWalk || h.header.kind == kKindRangedPackedWalk;
    for (bool repost : {false, true}) {
      // The translator moves a ranged walk's first request one row back.
      ASSERT_EQ(BuildInstance(h.tmpl, 2, h.fixed, h.header.kind, repost && ranged, buffer, instance).status, 0);
      EXPECT_EQ(instance, row) << repost;
    }
  }
  FreeHpd(hpd);
}

// A tail as long as an instance may be (80 sub-identifiers: a 79-character
// text index, an IPv6 connection) is carried on to the next request whole;
// one longer is refused.
TEST_F(Varpack, WalkCarriesATailOfEightySubIdentifiers) {
  HGLOBAL hpd = Build(kKindWalk, "tTailed");
  ASSERT_TRUE(hpd);
  {
    Opened h(hpd);
    ASSERT_EQ(h.status, 0);
    // 33 is an ordinary long tail, kMaxInstance the last length that fits, and one more the first
    // that must fail.
    for (std::size_t length : {std::size_t(33), kMaxInstance, kMaxInstance + 1}) {
      SCOPED_TRACE(length);
      SubIds row(length), buffer, instance;
      // Values from 1000 up do not fit in a byte, and each differs from its neighbours, so a cut
      // or shifted sub-identifier shows in the comparison.
      for (std::size_t i = 0; i < length; ++i) row[i] = 1000 + i;
      SubIds oid = h.Oid(2);
      oid.insert(oid.end(), row.begin(), row.end());
      const int read = ReadIndexFields(h.tmpl, 2, oid, h.fixed, kKindWalk, IndexFor::kWalk, 0, buffer).status;
      // Refusal has to come while the row is read, not as a shortened instance in the next
      // request, which would ask after the wrong row.
      if (length > kMaxInstance) {
        EXPECT_NE(read, 0);
        continue;
      }
      ASSERT_EQ(read, 0);
      ASSERT_EQ(BuildInstance(h.tmpl, 2, h.fixed, kKindWalk, false, buffer, instance).status, 0);
      EXPECT_EQ(instance, row);
    }
  }
  FreeHpd(hpd);
}

// A request that fits no service is turned down when the descriptor is made, before any HPD
// exists. The result is then a null handle.
TEST_F(Varpack, DescriptorRefusesRequestsNoServiceFits) {
  struct Case {
    WORD kind;
    const char* names;
    bool fits;
  } cases[] = {
      {kKindGet, "sysObjectID", true},
      {kKindGetNext, "sysObjectID", false},
      {kKindPackedWalk, "ifIndex", false},
      {kKindRangedWalk, "sysObjectID", false},        // a scalar has no range
      {kKindRangedWalk, "ifIndex\nsysUpTime", false},
      {kKindGet, "ipAdEntIfIndex", false},            // a tail cannot come from a MibInstance
      {kKindWalk, "ipAdEntAddr\nipAdEntIfIndex", true},
      {kKindRangedWalk, "tTailed", true},             // the whole table: a walk from its start
      {kKindRangedWalk, "ipAdEntAddr\nipAdEntIfIndex", true},
      {kKindSet, "hqAgentReset", true},
  };
  for (const auto& c : cases) {
    HGLOBAL list = List(c.names);
    HGLOBAL desc = MakeDescriptor(nullptr, list, -1, c.kind, 0);
    EXPECT_EQ(bool(desc), c.fits) << c.kind << " " << c.names;
    if (desc) corlan::TrackedFree(desc, __FILE__, __LINE__);
    // MakeDescriptor leaves the list with the caller whether it succeeds or not; only BuildHpd
    // takes it over.
    varsess::FreeNameList(list);
  }
}

TEST_F(Varpack, AFailedBuildLeavesListAndDescriptorToTheCaller) {
  HGLOBAL list = List("sysObjectID");
  HGLOBAL other = List("sysObjectID\nsysUpTime");
  HGLOBAL desc = MakeDescriptor(nullptr, other, -1, kKindGet, 0);
  ASSERT_TRUE(desc);
  // The descriptor was made for two names, the list has one.
  EXPECT_FALSE(BuildHpd(nullptr, list, desc, HGLOBAL(), 1, HWND(1), 1, 1, 0, dest_, "c", 0));
  // A live block has a size above 0 and a freed one reports 0, so this proves that the failed
  // build released neither.
  EXPECT_GT(GlobalSize(list), 0u);
  EXPECT_GT(GlobalSize(desc), 0u);
  // A handle that is not an instance block.
  EXPECT_FALSE(BuildHpd(nullptr, other, desc, list, 1, HWND(1), 1, 1, 0, dest_, "c", 0));
  varsess::FreeNameList(list);
  varsess::FreeNameList(other);
  corlan::TrackedFree(desc, __FILE__, __LINE__);
}

// One object with the text given to SetValue and the text expected back, which may differ in form.
struct Shown {
  const char* object;
  const char* value;
  const char* text;
};

// Input and display forms differ on purpose: the label off comes back as its number 2, hex digits
// in upper case, hyphens as colons, and the text AZ as the hex of its bytes, 41 and 5A.
TEST_F(Varpack, SetValuesReadBackInTheirDisplayForms) {
  const Shown cases[] = {
      {"tInt", "off", "2"},
      {"tCounter", "4294967295", "4294967295"},
      {"tText", "abc", "abc"},
      {"tOctets", "00A0ff", "00A0FF"},
      {"tHw", "00-a0-24-12-34-5f", "00:A0:24:12:34:5F"},
      {"tIp", "10.20.30.40", "10.20.30.40"},
      {"tOid", "1.3.6.1.4.1.63217.3.33.1", "1.3.6.1.4.1.63217.3.33.1"},
      {"tTextHex", "AZ", "415A"},
  };
  std::string names;
  for (const auto& c : cases) names += (names.empty() ? "" : "\n") + std::string(c.object);
  HGLOBAL hpd = Build(kKindSet, names.c_str());
  ASSERT_TRUE(hpd);
  // Values are addressed by position in the name list, so the list above must be built in the
  // order of the cases.
  for (WORD i = 0; i < std::size(cases); ++i)
    ASSERT_EQ(SetValue(hpd, i, cases[i].value, WORD(std::strlen(cases[i].value)), nullptr), 0) << cases[i].object;
  {
    Opened h(hpd);
    // LocateValue takes the previous value's position and replaces it with that of the next, so
    // the objects must be visited in order, starting from the data area.
    const std::uint8_t* value = h.data();
    WORD previousType = 0;
    for (WORD i = 0; i < std::size(cases); ++i) {
      const std::uint8_t* entry = nullptr;
      ASSERT_EQ(GetObjectEntry(h.desc, i, &entry), 0);
      EXPECT_STREQ(reinterpret_cast<const char*>(entry + kEntName), cases[i].object);
      WORD type = ReadLe16(entry + kEntType);
      // Starts as a non-null pointer so that the null check below proves LocateValue wrote to it.
      const std::uint8_t* instance = h.data();
      ASSERT_EQ(LocateValue(i, value, ReadLe16(entry + kEntLayout), type, previousType, &value, &instance), 0);
      EXPECT_EQ(instance, nullptr);
      char* text = AllocValueText(entry, type, 0, nullptr, 0);
      ASSERT_NE(text, nullptr);
      // ConvertValue may point this at its converted form, so it works on a copy; value itself
      // must keep pointing into the data area for the next LocateValue.
      const std::uint8_t* converted = value;
      ASSERT_EQ(ConvertValue(entry, type, 0, nullptr, &converted, text), 0);
      EXPECT_STREQ(text, cases[i].text) << cases[i].object;
      if (type == kTypeInteger) {
        EXPECT_EQ(ReadLe32(converted), 2u);
      }
      if (type == kTypeCountedText) {
        // The converted form keeps the characters even for tTextHex; only the display text is hex.
        // Index 2 is tText.
        EXPECT_STREQ(reinterpret_cast<const char*>(converted), i == 2 ? "abc" : "AZ");
      }
      if (type == kTypeIpAddress) {
        EXPECT_EQ(converted[0], corlan::kNetAddrIp);
      }
      if (type == kTypeOid) {
        // Converted sub-identifiers are 16-bit words. The OID has ten of them, so the last is at
        // index 9 and the 0 that ends it at index 10.
        EXPECT_EQ(ReadLe16(converted), 1);
        EXPECT_EQ(ReadLe16(converted + 2 * 9), 1);    // the last sub-identifier
        EXPECT_EQ(ReadLe16(converted + 2 * 10), 0);   // then the end mark
      }
      FreeValueText(text);
      previousType = type;
    }
  }
  FreeHpd(hpd);
}

// An OID value as long as its field takes from the translator is shown whole,
// its converted form ended by 0; one longer the translator refuses (5).
TEST_F(Varpack, OidValuesShowEverySubIdentifierTheFieldTakes) {
  HGLOBAL hpd = Build(kKindGet, "tOid");
  ASSERT_TRUE(hpd);
  {
    Opened h(hpd);
    ASSERT_EQ(h.status, 0);
    ASSERT_EQ(h.tmpl.item(1).op(), kOpScalar);
    const ByteArea data(h.data(), h.record.hpd_dataLen());
    std::size_t longest = 0;
    // Grows the OID until the translator refuses one, and checks every length that was accepted on
    // the way.
    for (std::size_t count = 30; count <= 45; ++count) {
      std::vector<std::uint32_t> ids(count);
      // The sub-identifiers run from 1 to count, so the last one equals the length and a lost or
      // extra one is easy to see.
      for (std::size_t i = 0; i < count; ++i) ids[i] = 1 + i;
      if (DecodeValue(h.tmpl.item(1), h.tmpl.item(2), snmp::Value::ObjectId(ids), data).status != 0) break;
      longest = count;
      const std::uint8_t* entry = nullptr;
      ASSERT_EQ(GetObjectEntry(h.desc, 0, &entry), 0);
      char* text = AllocValueText(entry, kTypeOid, 0, nullptr, 0);
      ASSERT_NE(text, nullptr);
      const std::uint8_t* converted = h.data();
      ASSERT_EQ(ConvertValue(entry, kTypeOid, 0, nullptr, &converted, text), 0);
      std::string want;
      for (std::uint32_t v : ids) want += (want.empty() ? "" : ".") + std::to_string(v);
      EXPECT_EQ(text, want) << count;
      EXPECT_EQ(ReadLe16(converted + 2 * (count - 1)), count) << "the last sub-identifier";
      EXPECT_EQ(ReadLe16(converted + 2 * count), 0) << "then the end mark";
      FreeValueText(text);
    }
    EXPECT_GE(longest, 39u);
    // Had no length been refused, longest would have reached 45, so this also proves that the
    // limit was met inside the loop.
    EXPECT_LT(longest, 45u);
  }
  FreeHpd(hpd);
}

TEST_F(Varpack, IntegersReadAsThirtyTwoBits) {
  // The table dialog drops rows whose SrcInd differs from 100000 + 1000 x slot + index:
  // 16 bits would cut 103007 to 37471.
  HGLOBAL hpd = Build(kKindSet, "tInt\ntCounter");
  ASSERT_TRUE(hpd);
  ASSERT_EQ(SetValue(hpd, 0, "103007", 6, nullptr), 0);
  // 65536 is the smallest number that needs a seventeenth bit; kept in 16 bits it would read as 0.
  ASSERT_EQ(SetValue(hpd, 1, "65536", 5, nullptr), 0);
  {
    Opened h(hpd);
    const std::uint8_t* value = h.data();
    for (WORD i = 0; i < 2; ++i) {
      const std::uint8_t* entry;
      ASSERT_EQ(GetObjectEntry(h.desc, i, &entry), 0);
      ASSERT_EQ(LocateValue(i, value, ReadLe16(entry + kEntLayout), 0, 0, &value, nullptr), 0);
      char* text = AllocValueText(entry, ReadLe16(entry + kEntType), 0, nullptr, 0);
      const std::uint8_t* v = value;
      ASSERT_EQ(ConvertValue(entry, ReadLe16(entry + kEntType), 0, nullptr, &v, text), 0);
      EXPECT_EQ(ReadLe32(v), i == 0 ? 103007u : 65536u);
      EXPECT_STREQ(text, i == 0 ? "103007" : "65536");
      FreeValueText(text);
    }
  }
  FreeHpd(hpd);
}

TEST_F(Varpack, SetValueRefusals) {
  HGLOBAL hpd = Build(kKindSet, "tInt\ntText\ntOctets\ntHw\ntIp\ntOid");
  ASSERT_TRUE(hpd);
  // Several cases sit just past a limit: 17 characters for a text of 16, nine octets for a field
  // of 8, hardware addresses of five and seven bytes, and index 6 where six objects end at 5.
  // Labels must match in case, so On is refused, and an OID part of 70000 exceeds 16 bits.
  struct Case {
    WORD index;
    const char* value;
    int result;
  } cases[] = {
      {0, "maybe", kErrBadValue},       {0, "99999999999", kErrBadValue}, {0, "On", kErrBadValue},
      {1, "0123456789abcdefX", kErrValueTooLong}, {2, "0A0", kErrBadValue}, {2, "0G", kErrBadValue},
      {2, "000102030405060708", kErrValueTooLong}, {3, "00:11:22:33:44", kErrBadValue},
      {3, "00:11:22:33:44:55:66", kErrBadValue}, {4, "10.1.2", kErrBadValue}, {5, "1.3.70000", kErrBadValue},
      {6, "1", kErrBadIndex},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SetValue(hpd, c.index, c.value, WORD(std::strlen(c.value)), nullptr), c.result) << c.value;
  // The length bounds the text even without a zero after it.
  EXPECT_EQ(SetValue(hpd, 0, "1234", 1, nullptr), 0);
  EXPECT_EQ(SetValue(HGLOBAL(), 0, "1", 1, nullptr), kErrBadHpd);
  FreeHpd(hpd);
}

TEST_F(Varpack, WalkRowsReadAsTheTableDialogReadsThem) {
  HGLOBAL hpd = Build(kKindWalk, "tRow\ntRowName");
  ASSERT_TRUE(hpd);
  {
    Opened h(hpd);
    // What the translator leaves after two rows.
    WORD stride = RowStride(h.desc);
    const std::uint8_t* e0;
    const std::uint8_t* e1;
    GetObjectEntry(h.desc, 0, &e0);
    GetObjectEntry(h.desc, 1, &e1);
    for (int row = 0; row < 2; ++row) {
      std::uint8_t* r = h.data() + row * stride;
      WriteLe32(r + ReadLe16(e0 + kEntValueOffset), std::uint32_t(100 + row));
      std::uint8_t* t = r + ReadLe16(e1 + kEntValueOffset);
      // A text field starts with two words, the room for characters and the length in use, with
      // the characters from byte 4. The room is therefore the field size less 4.
      WriteLe16(t, WORD(ReadLe16(e1 + kEntFieldSize) - 4));
      WriteLe16(t + 2, 2);
      t[4] = 'r';
      t[5] = char('0' + row);
      // The translator marks each cell that has a value through its length word.
      for (const std::uint8_t* e : {e0, e1}) WriteLe16(r + ReadLe16(e + kEntValueOffset) + ReadLe16(e + kEntLengthAt), 1);
    }
    WriteLe16(h.p + 124 + h.record.hpd_fixedSize(), 2);
    EXPECT_EQ(ReadLe16(h.data() - 4), 2);  // the 16-bit word 4 bytes before the first row
    std::vector<std::string> seen;
    // The count, not the size of the data area, ends the loop: only two rows were filled in.
    for (int row = 0; row < ReadLe16(h.data() - 4); ++row) {
      const std::uint8_t* value = h.data() + row * stride;
      for (WORD i = 0; i < ReadLe16(h.desc + kDescCount); ++i) {
        const std::uint8_t* entry;
        GetObjectEntry(h.desc, i, &entry);
        // Each row starts again from its own first byte, and within it every call moves on from
        // the value before.
        LocateValue(i, value, ReadLe16(entry + kEntLayout), 0, 0, &value, nullptr);
        char* text = AllocValueText(entry, ReadLe16(entry + kEntType), 0, nullptr, 0);
        const std::uint8_t* v = value;
        ConvertValue(entry, ReadLe16(entry + kEntType), 0, nullptr, &v, text);
        seen.emplace_back(text);
        FreeValueText(text);
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"100", "r0", "101", "r1"}));
  }
  FreeHpd(hpd);
}

TEST_F(Varpack, OneObjectResultValues) {
  // The meaning of length depends on the type: sub-identifiers for an OID, bytes for an integer,
  // characters for text.
  struct Case {
    const char* object;
    WORD type;
    WORD length;
    const char* text;
  } cases[] = {
      {"sysObjectID", kTypeOid, 5, "1.3.6.1.4"},
      {"hqAgentMibLevel", kTypeInteger, 4, "-3"},
      {"hvAgInfoVer", kTypeText, 6, "5.10.3"},
      {"hqAgentBootServerAddr", kTypeText, 8, "10.0.0.1"},
  };
  for (const auto& c : cases) {
    HGLOBAL hpd = Build(kKindGet, c.object);
    ASSERT_TRUE(hpd);
    {
      Opened h(hpd);
      std::uint8_t* field = h.data();
      switch (c.type) {
        case kTypeOid:
          WriteLe16(field, 5);
          // In the data area an OID is a count word followed by 16-bit sub-identifiers, so number
          // k lies at 2 + 2 * k.
          for (WORD k = 0, v[] = {1, 3, 6, 1, 4}; k < 5; ++k) WriteLe16(field + 2 + 2 * k, v[k]);
          break;
        case kTypeInteger:
          WriteLe32(field, std::uint32_t(-3));
          break;
        default:
          if (std::string(c.object) == "hvAgInfoVer") {
            WriteLe16(field, 60);
            WriteLe16(field + 2, 6);
            std::memcpy(field + 4, "5.10.3", 7);
          } else {
            // This object is stored as a binary network address, yet GetResultValue reports it as
            // text with the length of the dotted form, 8.
            corlan::TextToNetAddr(field, "10.0.0.1");
          }
      }
      LONG value = 0;
      const std::uint8_t* pointer = nullptr;
      WORD type = 0, length = 0;
      char name[48], text[48];
      ASSERT_EQ(GetResultValue(h.p, h.desc, &value, &pointer, &type, &length, name, text), 0) << c.object;
      EXPECT_EQ(type, c.type) << c.object;
      EXPECT_EQ(length, c.length) << c.object;
      EXPECT_STREQ(name, c.object);
      EXPECT_STREQ(text, c.text);
      if (c.type == kTypeInteger) {
        EXPECT_EQ(value, -3);
      }
      if (c.type == kTypeOid) {
        // The returned pointer is past the count word: byte 8 is the fifth sub-identifier, which
        // is 4.
        EXPECT_EQ(ReadLe16(pointer + 8), 4);
      }
      if (c.type == kTypeText) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pointer), length), c.text);
      }
      // With a status other than 0 in the header the same data must no longer be handed out as a
      // result.
      h.p[kHpdStatus] = 52;
      EXPECT_NE(GetResultValue(h.p, h.desc, &value, &pointer, &type, &length, name, text), 0);
    }
    FreeHpd(hpd);
  }
}

TEST_F(Varpack, FreeTakesDescriptorTemplateAndWhateverHDataHolds) {
  HGLOBAL hpd = Build(kKindGet, "sysObjectID");
  ASSERT_TRUE(hpd);
  // A block that BuildHpd did not make, as if attached to the HPD later. Once it is in hpd_hData
  // it belongs to the HPD, and the caller must not free it.
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, 300);
  {
    auto* p = static_cast<std::uint8_t*>(GlobalLock(hpd));
    HpdRef(p, GlobalSize(hpd)).set_hpd_hData(data);
    GlobalUnlock(hpd);
  }
  FreeHpd(hpd);  // the fixture's ledger check sees nothing left
  EXPECT_EQ(GlobalSize(data), 0u);
}

// FreeHpd must check what a handle refers to before freeing it. The fake block has the short form
// mark, but its descriptor and template fields both name a foreign block, which has to survive
// with its 64 bytes.
TEST_F(Varpack, FreeLeavesBlocksItDidNotMake) {
  HGLOBAL victim = GlobalAlloc(GHND, 64);
  HGLOBAL fake = GlobalAlloc(kHpdAllocFlags, 200);
  {
    auto* p = static_cast<std::uint8_t*>(GlobalLock(fake));
    p[kHpdForm] = kHpdShortForm;
    WriteLe16(p + kHpdDescriptor, victim.value());  // not a descriptor
    WriteLe16(p + kHpdHTemplate, victim.value());
    GlobalUnlock(fake);
  }
  FreeHpd(fake);
  EXPECT_EQ(GlobalSize(fake), 0u);
  EXPECT_EQ(GlobalSize(victim), 64u);
  GlobalFree(victim);
  // Null handles, null pointers and buffers that AllocValueText did not return are ignored, so
  // callers can clean up without testing first.
  FreeHpd(HGLOBAL());
  FreeValueText(nullptr);
  char local[8] = {};
  FreeValueText(local);  // not a buffer of ordinal 39
}

TEST_F(Varpack, BuildFreesTheNameListItTookOver) {
  HGLOBAL list = List("sysUpTime");
  HGLOBAL desc = MakeDescriptor(nullptr, list, -1, kKindGet, 0);
  HGLOBAL hpd = BuildHpd(nullptr, list, desc, HGLOBAL(), 1, HWND(1), 1, 1, 0, dest_, "c", 0);
  ASSERT_TRUE(hpd);
  // A size of 0 shows that the list is gone after a successful build, so the caller must not use
  // or free it any more.
  EXPECT_EQ(GlobalSize(list), 0u);
  // A descriptor serves one HPD only.
  HGLOBAL again = List("sysUpTime");
  EXPECT_FALSE(BuildHpd(nullptr, again, desc, HGLOBAL(), 1, HWND(1), 1, 1, 0, dest_, "c", 0));
  // The refused second build left this list with the caller, while the descriptor still belongs to
  // the first HPD and goes with it.
  varsess::FreeNameList(again);
  FreeHpd(hpd);
}

TEST_F(Varpack, LongCommunitiesAreCutToTheHeader) {
  std::string longCommunity(100, 'c');
  HGLOBAL list = List("sysUpTime");
  HGLOBAL desc = MakeDescriptor(nullptr, list, -1, kKindGet, 0);
  HGLOBAL hpd = BuildHpd(nullptr, list, desc, HGLOBAL(), 1, HWND(1), 1, 1, 0, dest_, longCommunity.c_str(), 0);
  ASSERT_TRUE(hpd);
  {
    Opened h(hpd);
    // An overlong community does not fail the build: of 100 characters the first 79 are kept.
    EXPECT_EQ(h.record.hpd_community().size(), 79u);
  }
  FreeHpd(hpd);
}

}  // namespace
