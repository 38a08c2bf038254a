/*
 * Tests how a request record gets its service template and how far that template may be read.
 * FetchTemplate takes it from the record itself, from an attached global block or from a loaded
 * library, and the resulting SvcTemplate then goes to ReadTemplateHeader and CheckVarbindCount.
 * The library side is played by FakeLibrary, whose static members are shared by the tests, so the
 * fixture resets the ones it depends on and registers the module before loading it. The last tests
 * cover record areas, OID reads and library loading without the fixture.
 */
#include "translator/template_lookup.h"

#include <gtest/gtest.h>

#include <vector>

#include "pduforms/template_builder.h"
#include "win/memory.h"
#include "win/modules.h"

namespace {

using namespace translator;
using pduforms::TemplateBuilder;
using SubIds = std::vector<std::uint32_t>;

// A library module of the test's own, registered under a name of its own.
struct FakeLibrary {
  static inline int initResult = 0;
  static inline int frees = 0;
  static inline std::vector<std::uint8_t> items;
  static inline std::vector<std::uint8_t> oids;
  static int Init() { return initResult; }
  static void Free() { ++frees; }
  // Service 99 is the failing case and any other service gets the same template. The pointers
  // handed out refer to the static vectors, so they last only until those are assigned again.
  static int Get(int which, WORD service, const std::uint8_t** i, const std::uint8_t** o) {
    if (which != 1) return -1;
    if (service == 99) return -7;
    *i = items.data();
    *o = oids.data();
    return 0;
  }
  // Without withGet the module loads but lacks one export, which exercises the lookup of the entry
  // points.
  static void Register(const std::string& name, bool withGet = true) {
    win::ModuleDefinition def;
    def.exportsByName["iInitSvcTemplate"] = reinterpret_cast<FARPROC>(&Init);
    def.exportsByName["iFreeSvcTemplate"] = reinterpret_cast<FARPROC>(&Free);
    if (withGet) def.exportsByName["iGetServiceTemplate"] = reinterpret_cast<FARPROC>(&Get);
    win::RegisterModule(name, std::move(def));
  }
};

// A locked HPD block of the given header form with room after the header.
class Record {
 public:
  Record(BYTE form, std::size_t after, WORD service) {
    std::size_t header = form == kHpdShortForm ? kHpdShortHeaderSize : kHpdLongHeaderSize;
    h_ = GlobalAlloc(kHpdAllocFlags, DWORD(header + after));
    p_ = static_cast<std::uint8_t*>(GlobalLock(h_));
    // The block starts zeroed, so the form must be written before anything asks for header_size(),
    // which fixed() relies on.
    ref().set_hpd_form(form);
    ref().set_hpd_service(service);
  }
  ~Record() {
    GlobalUnlock(h_);
    GlobalFree(h_);
  }
  // A view is built on each call from the current block size. It owns nothing and must not outlive
  // the Record.
  HpdRef ref() const { return HpdRef(p_, GlobalSize(h_)); }
  std::uint8_t* fixed() const { return p_ + ref().header_size(); }

 private:
  HGLOBAL h_;
  std::uint8_t* p_;
};

// Returns an unlocked block that the caller must free. Its lock count starts at 0, so a test can
// count the locks taken by the template alone.
HGLOBAL Block(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(kHpdAllocFlags, DWORD(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(GlobalLock(h)));
  GlobalUnlock(h);
  return h;
}

class TemplateLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    pduforms::CompiledTemplate lib = TemplateBuilder(kKindGet, 16).Scalar({1, 3, 6, 1, 2, 1, 1, 2}, 8, 0, 40).Build();
    FakeLibrary::items = lib.items;
    FakeLibrary::oids = lib.oids;
    // Static members keep their values between tests, and the load test leaves other results here
    // along the way.
    FakeLibrary::initResult = 0;
    FakeLibrary::Register("TESTFORMS.DLL");
    ASSERT_EQ(library_.Load("TESTFORMS.DLL"), 0);
  }
  TemplateLibrary library_;
};

TEST_F(TemplateLookup, InlineIsUsedEvenWhenABlockIsAttached) {
  std::vector<std::uint8_t> inl = TemplateBuilder(kKindSet, 64).Scalar({1, 3, 6, 9}, 1, 0, 4).BuildBlock(64);
  // The flag bit is combined with service number 5. The inline template is a set and the attached
  // one a get, so the kind read below tells which was used.
  Record r(kHpdShortForm, 64, kServiceInlineTemplate | 5);
  // An inline template begins directly after the header, at the start of the fixed area.
  std::copy(inl.begin(), inl.end(), r.fixed());
  HGLOBAL attached = Block(TemplateBuilder(kKindGet, 8).Scalar({1}, 1, 0, 4).BuildBlock());
  r.ref().set_hpd_hTemplate(attached);
  SvcTemplate t;
  ASSERT_EQ(FetchTemplate(r.ref(), library_, t), 0);
  EXPECT_EQ(t.source(), TemplateSource::kInline);
  TemplateHeader h;
  ASSERT_EQ(ReadTemplateHeader(t, h), 0);
  EXPECT_EQ(h.kind, kKindSet);
  EXPECT_EQ(h.fixedSize, 64);
  SubIds oid;
  ASSERT_TRUE(t.ReadOid(t.item(1).oid_offset(), oid));
  EXPECT_EQ(oid, (SubIds{1, 3, 6, 9}));
  GlobalFree(attached);
}

TEST_F(TemplateLookup, AttachedBlockStaysLockedWhileTheTemplateLives) {
  Record r(kHpdShortForm, 16, 5);
  HGLOBAL attached = Block(TemplateBuilder(kKindWalk, 8).Rows(0, 2, 4).Scalar({1, 2}, 1, 0, 4).BuildBlock());
  r.ref().set_hpd_hTemplate(attached);
  {
    SvcTemplate t;
    ASSERT_EQ(FetchTemplate(r.ref(), library_, t), 0);
    EXPECT_EQ(t.source(), TemplateSource::kAttached);
    EXPECT_EQ(GlobalFlags(attached) & GMEM_LOCKCOUNT, 1u);
    TemplateHeader h;
    ASSERT_EQ(ReadTemplateHeader(t, h), 0);
    EXPECT_EQ(h.kind, kKindWalk);
    SvcTemplate moved = std::move(t);
    // The move hands the lock over instead of taking a second one, so the count stays at 1 with
    // two objects in scope.
    EXPECT_EQ(GlobalFlags(attached) & GMEM_LOCKCOUNT, 1u);
  }
  EXPECT_EQ(GlobalFlags(attached) & GMEM_LOCKCOUNT, 0u);
  GlobalFree(attached);
}

TEST_F(TemplateLookup, LongFormIgnoresTheAttachedWordAndAsksTheLibrary) {
  Record r(0x00, 16, 5);
  // The word is written raw because set_hpd_hTemplate does nothing on a long-form record. Treating
  // it as a handle would end in a lock failure instead of a library template.
  WriteLe16(r.ref().data() + kHpdHTemplate, 0x1234);
  SvcTemplate t;
  ASSERT_EQ(FetchTemplate(r.ref(), library_, t), 0);
  EXPECT_EQ(t.source(), TemplateSource::kLibrary);
}

TEST_F(TemplateLookup, StaleAttachedBlockFailsWithLockStatus) {
  Record r(kHpdShortForm, 16, 5);
  // The handle is allocated and freed first, so it is nonzero but names no block. The lookup must
  // report this and not fall back to the library, which could answer for service 5.
  HGLOBAL gone = Block({1, 0});
  GlobalFree(gone);
  r.ref().set_hpd_hTemplate(gone);
  SvcTemplate t;
  EXPECT_EQ(FetchTemplate(r.ref(), library_, t), kStLockFailed);
}

TEST_F(TemplateLookup, LibraryTemplateIsACopyTheRequestMayChange) {
  Record r(kHpdShortForm, 16, 5);
  SvcTemplate t;
  ASSERT_EQ(FetchTemplate(r.ref(), library_, t), 0);
  // Both writes go to the request's own copy. If they reached the library's items, the second
  // fetch and the check on FakeLibrary::items would see the change.
  t.item(1).set_type(kTypeOctets);
  t.item(1).set_oid_offset(200);
  SvcTemplate again;
  ASSERT_EQ(FetchTemplate(r.ref(), library_, again), 0);
  EXPECT_EQ(again.item(1).type(), kTypeOid);
  EXPECT_EQ(again.item(1).oid_offset(), 0);
  // Item 0 is the header, so the first value item starts one kTemplateItemSize into the array.
  EXPECT_EQ(FakeLibrary::items[kTemplateItemSize + kItemType], kTypeOid);
}

TEST_F(TemplateLookup, LibraryFailureCarriesItsMagnitude) {
  Record r(kHpdShortForm, 16, 99);
  SvcTemplate t;
  // The library answers -7 for service 99 and the caller gets 7, the sign dropped. A library that
  // was not loaded has its own status.
  EXPECT_EQ(FetchTemplate(r.ref(), library_, t), 7);
  TemplateLibrary none;
  EXPECT_EQ(FetchTemplate(r.ref(), none, t), kStNoLibrary);
}

// Each case gives the result expected from the header check, then from the count check. A get
// without values is refused, while a send trap without values passes.
TEST_F(TemplateLookup, HeaderChecks) {
  struct Case {
    const char* name;
    TemplateBuilder builder;
    int header;
    int count;
  } cases[] = {
      {"first item not header", TemplateBuilder(kKindGet, 16).Scalar({1}, 1, 0, 4).HeaderOp(kOpScalar), kStNoHeaderItem, 0},
      {"no values", TemplateBuilder(kKindGet, 16), 0, kStNoValues},
      {"send trap without values", TemplateBuilder(kKindSendTrap, 16), 0, 0},
      {"set with one value", TemplateBuilder(kKindSet, 16).Scalar({1}, 1, 0, 4), 0, 0},
  };
  for (Case& c : cases) {
    pduforms::CompiledTemplate compiled = c.builder.Build();
    SvcTemplate t = SvcTemplate::Copied(compiled.items, compiled.oids);
    TemplateHeader h;
    EXPECT_EQ(ReadTemplateHeader(t, h), c.header) << c.name;
    // The count check works on the header that was read, so it only makes sense once that read has
    // succeeded.
    if (c.header == 0) {
      EXPECT_EQ(CheckVarbindCount(h), c.count) << c.name;
    }
  }
}

TEST_F(TemplateLookup, InlineTemplateMustFitItsRecord) {
  // The header item claims a fixed area past the end of the block.
  std::vector<std::uint8_t> inl = TemplateBuilder(kKindGet, 200).Scalar({1}, 1, 0, 4).BuildBlock(64);
  Record r(kHpdShortForm, 64, kServiceInlineTemplate);
  std::copy(inl.begin(), inl.end(), r.fixed());
  SvcTemplate t;
  // The fetch itself succeeds, and the bad size comes out only when the header is read: 200 bytes
  // are claimed where 64 follow the record header. Callers therefore need both results.
  ASSERT_EQ(FetchTemplate(r.ref(), library_, t), 0);
  TemplateHeader h;
  EXPECT_EQ(ReadTemplateHeader(t, h), kStNoHeaderItem);
  // A record too short to hold even the header item.
  Record tiny(kHpdShortForm, 4, kServiceInlineTemplate);
  SvcTemplate t2;
  ASSERT_EQ(FetchTemplate(tiny.ref(), library_, t2), 0);
  EXPECT_EQ(ReadTemplateHeader(t2, h), kStNoHeaderItem);
}

TEST_F(TemplateLookup, InlineTemplateSeesOnlyItsFixedArea) {
  // Items run on past the fixed size: they read as the end of the list.
  std::vector<std::uint8_t> inl = TemplateBuilder(kKindGet, 28).Scalar({1}, 1, 0, 4).Scalar({2}, 1, 4, 4).BuildBlock(96);
  Record r(kHpdShortForm, 96, kServiceInlineTemplate);
  std::copy(inl.begin(), inl.end(), r.fixed());
  SvcTemplate t;
  ASSERT_EQ(FetchTemplate(r.ref(), library_, t), 0);
  TemplateHeader h;
  ASSERT_EQ(ReadTemplateHeader(t, h), 0);
  EXPECT_EQ(t.item(1).op(), kOpScalar);
  // The 28 bytes cover the header item and item 1 but not item 2, so the list ends there although
  // the bytes of item 2 are present in the block.
  EXPECT_EQ(t.item(2).op(), kOpEnd);
  SubIds oid;
  EXPECT_FALSE(t.ReadOid(t.item(1).oid_offset(), oid));  // the store lies past the fixed area
}

TEST(RecordAreas, FixedAndInlineDataAreasStayInsideTheBlock) {
  std::vector<std::uint8_t> block(kHpdShortHeaderSize + 30, 0);
  HpdRef r(block.data(), block.size());
  r.set_hpd_form(kHpdShortForm);
  // 30 bytes follow the header. A fixed area of 20 leaves 10 for data, whatever dataLen claims,
  // and a fixed area of 31 does not fit at all.
  r.set_hpd_dataLen(100);
  TemplateHeader h;
  h.fixedSize = 20;
  ByteArea fixed;
  ASSERT_EQ(FixedAreaOf(r, h, fixed), 0);
  EXPECT_EQ(fixed.data(), block.data() + kHpdShortHeaderSize);
  EXPECT_EQ(fixed.size(), 20u);
  ByteArea data = InlineDataAreaOf(r, h);
  EXPECT_EQ(data.data(), block.data() + kHpdShortHeaderSize + 20);
  EXPECT_EQ(data.size(), 10u);  // dataLen says 100, the block holds 10
  h.fixedSize = 31;
  EXPECT_EQ(FixedAreaOf(r, h, fixed), kStNoHeaderItem);
  EXPECT_TRUE(InlineDataAreaOf(r, h).empty());
}

TEST(SvcTemplate, OidReadsStayInsideTheStore) {
  // The store is a run of little-endian words, a count and then that many sub-ids. Offset 0 reads
  // count 2, then 1 and 3. Offset 6 reads count 9 with a single word left, and offset 9 has only
  // one byte.
  std::vector<std::uint8_t> store = {2, 0, 1, 0, 3, 0, 9, 0, 1, 0};
  SvcTemplate t = SvcTemplate::Copied({}, store);
  SubIds oid;
  EXPECT_TRUE(t.ReadOid(0, oid));
  EXPECT_EQ(oid, (SubIds{1, 3}));
  EXPECT_FALSE(t.ReadOid(6, oid));   // count 9 runs past the end
  EXPECT_FALSE(t.ReadOid(9, oid));   // the count itself does not fit
  EXPECT_FALSE(t.ReadOid(0xFFFF, oid));
  // With no items at all, even item 0 reads as the end of the list, so a walk over the items stops
  // at once.
  EXPECT_EQ(t.item(0).op(), kOpEnd);
}

TEST(TemplateLibraryLoad, Results) {
  TemplateLibrary lib;
  // An unknown module and one with a missing export both give -1. A nonzero result from the init
  // function is passed through with its sign, and the library then counts as not loaded.
  EXPECT_EQ(lib.Load("NOSUCH.DLL"), -1);
  FakeLibrary::Register("HALFFORMS.DLL", false);
  EXPECT_EQ(lib.Load("HALFFORMS.DLL"), -1);
  FakeLibrary::Register("TESTFORMS.DLL");
  FakeLibrary::initResult = 4;
  EXPECT_EQ(lib.Load("TESTFORMS.DLL"), 4);
  EXPECT_FALSE(lib.loaded());
  FakeLibrary::initResult = -3;
  EXPECT_EQ(lib.Load("TESTFORMS.DLL"), -3);
  FakeLibrary::initResult = 0;
  ASSERT_EQ(lib.Load("TESTFORMS.DLL"), 0);
  // The counter is shared with other tests, so only the difference is compared. A second Release
  // must not call the free function again.
  int frees = FakeLibrary::frees;
  lib.Release();
  EXPECT_EQ(FakeLibrary::frees, frees + 1);
  lib.Release();
  EXPECT_EQ(FakeLibrary::frees, frees + 1);
  const std::uint8_t* i = nullptr;
  const std::uint8_t* o = nullptr;
  // The request is one the fake would accept, with which equal to 1, so the -1 comes from the
  // released library object.
  EXPECT_EQ(lib.GetServiceTemplate(1, &i, &o), -1);
}

}  // namespace
