// The command line and the popup request block.
#include "gridpop/cmdline.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "gridpop/gpmsg.h"
#include "gridpop/tblpopreq.h"
#include "gridpop/tblsvc.h"
#include "gridreq/gridreq.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/messages.h"
#include "win/msgbox.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/timers.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/trace.h"
#include "win/window.h"

namespace {

using namespace std::chrono_literals;
using gridpop::TblPopupRequestRef;
using Block = std::array<std::uint8_t, gridpop::kTblPopupRequestSize>;

// What one parse left behind, copied out so that it can be examined after the task has ended.
struct ParseResult {
  BOOL ok = FALSE;
  Block block{};
  std::vector<std::string> boxes;
  std::string trace;
};

class CmdLine : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }
  // Parses in a task, as the program does, answering any box with OK.
  ParseResult Parse(const char* line) {
    ParseResult r;
    // Boxes recorded by an earlier Parse in the same test would otherwise be counted for this
    // line.
    win::ClearRecordedRequests();
    // Queued before the parse, because a refused line shows its box inside the call. A line that
    // is accepted leaves the answer unused, which is why the queue is cleared afterwards.
    win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
    win::TraceCapture trace;
    win::testing::RunInTask(
        [&] {
          // The request block refers to these two buffers through tokens, so they have to outlive
          // the parse. The tokens are released before the buffers go out of scope, and the block
          // returned to the test must not be used to reach them.
          std::uint8_t start[256], end[256];
          DWORD t1 = 0, t2 = 0;
          gridpop::vInitCmdLineRequest(r.block.data(), start, end, &t1, &t2);
          r.ok = gridpop::bParseCmdLine(line, r.block.data());
          win::ReleaseFarToken(t1);
          win::ReleaseFarToken(t2);
        },
        5s, "GRIDPOP");
    win::ClearQueuedAnswers();
    for (const win::UiRequest& box : win::RecordedRequests()) r.boxes.push_back(box.text);
    r.trace = trace.Text();
    return r;
  }
  // Turns the address bytes back into text, so that cases can state the address as it stands on
  // the command line.
  static std::string Addr(Block& b) {
    char text[32];
    corlan::NetAddrToText(TblPopupRequestRef(b.data()).address_bytes(), text, sizeof text);
    return text;
  }
  win::testing::TempStation station_;
};

// One line, the fields it must give.
struct OptionCase {
  const char* line;
  const char* address;
  WORD owner;
  const char* group;
  const char* read;
  const char* write;
  WORD deviceType;
  // An option that was not given leaves its pair at 0 and 0xFF, the open range. One that was taken
  // sets both ends to the same value.
  BYTE startSlot, endSlot, startPort, endPort, startIndex, endIndex;
  LONG startFirst, endFirst;
  LONG aid1, aid2, aid3;
};

// The open end of the first-index range, and also the largest number an option accepts:
// -I2147483648 is one more and leaves its field alone.
constexpr LONG kMax = 0x7FFFFFFF;

// Some values worked out: -c reads hexadecimal, so 1a is 0x1A, and 12345 needs more than 16 bits
// and is ignored. -p300 keeps 300 - 256 = 44. Texts that are too long stop one short of their
// field to leave room for the terminator: 28 characters for the group, 25 for the read community
// and 27 for the write community.
const OptionCase kOptionCases[] = {
    // every option
    {"-n10.1.2.3 -c1a /Ifaces -rpub -wpriv -t52 -s3 -p4 -I5 -A11,12,13 -l7", "10.1.2.3", 0x1A, "Ifaces", "pub",
     "priv", 52, 3, 3, 4, 4, 5, 5, 7, 7, 11, 12, 13},
    // defaults: an open range, no AID, no owner
    {"-n10.1.2.3 /G -rpub", "10.1.2.3", 0, "G", "pub", "", 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, kMax, 0, 0, 0},
    // order does not matter; values are taken up to the next blank
    {"/G -rpub -n10.0.0.1\t-t7", "10.0.0.1", 0, "G", "pub", "", 7, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, kMax, 0, 0, 0},
    // -s/-p 0 leave the bytes, larger values keep their low 8 bits
    {"-n1.2.3.4 /G -rp -s0 -p300", "1.2.3.4", 0, "G", "p", "", 0, 0, 0xFF, 44, 44, 0, 0xFF, 0, kMax, 0, 0, 0},
    // -I and -l below 0 are ignored; 0 is taken
    {"-n1.2.3.4 /G -rp -I-3 -l0", "1.2.3.4", 0, "G", "p", "", 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0},
    {"-n1.2.3.4 /G -rp -I0 -l-1", "1.2.3.4", 0, "G", "p", "", 0, 0, 0xFF, 0, 0xFF, 0, 0, 0, kMax, 0, 0, 0},
    // -A with a zero, or fewer than three numbers: no AID (the server identifies)
    {"-n1.2.3.4 /G -rp -A1,2,0", "1.2.3.4", 0, "G", "p", "", 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, kMax, 0, 0, 0},
    {"-n1.2.3.4 /G -rp -A1,2", "1.2.3.4", 0, "G", "p", "", 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, kMax, 0, 0, 0},
    {"-n1.2.3.4 /G -rp -A-1,-2,2147483647", "1.2.3.4", 0, "G", "p", "", 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, kMax, -1,
     -2, kMax},
    // values that do not read as numbers leave their fields
    {"-n1.2.3.4 /G -rp -cZZ -tabc -sx -I2147483648", "1.2.3.4", 0, "G", "p", "", 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0,
     kMax, 0, 0, 0},
    {"-n1.2.3.4 /G -rp -c0x1F -t40000", "1.2.3.4", 0x1F, "G", "p", "", 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, kMax, 0, 0,
     0},
    {"-n1.2.3.4 /G -rp -c12345", "1.2.3.4", 0, "G", "p", "", 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, kMax, 0, 0, 0},
    // an option's text inside another option's value belongs to that value
    {"-rpu/b-n9.9.9.9 /G -n10.0.0.1 -wx-ry", "10.0.0.1", 0, "G", "pu/b-n9.9.9.9", "x-ry", 0, 0, 0xFF, 0, 0xFF, 0,
     0xFF, 0, kMax, 0, 0, 0},
    // the first word of an option counts, later ones are ignored
    {"-n10.0.0.1 -n10.0.0.2 /G /H -rp -rq", "10.0.0.1", 0, "G", "p", "", 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, kMax, 0,
     0, 0},
    // values too long for their fields are cut within them
    {"-n1.2.3.4 /GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG -rRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR "
     "-wWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW -t5",
     "1.2.3.4", 0, "GGGGGGGGGGGGGGGGGGGGGGGGGGGG", "RRRRRRRRRRRRRRRRRRRRRRRRR", "WWWWWWWWWWWWWWWWWWWWWWWWWWW", 5, 0,
     0xFF, 0, 0xFF, 0, 0xFF, 0, kMax, 0, 0, 0},
};

TEST_F(CmdLine, OptionsFillTheBlock) {
  for (const OptionCase& c : kOptionCases) {
    SCOPED_TRACE(c.line);
    ParseResult r = Parse(c.line);
    // Ends the whole test, since the fields of a refused line would say nothing.
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.boxes.empty());
    TblPopupRequestRef req(r.block.data());
    EXPECT_EQ(Addr(r.block), c.address);
    EXPECT_EQ(req.owner_id(), c.owner);
    EXPECT_EQ(req.group(), c.group);
    EXPECT_EQ(req.read_community(), c.read);
    EXPECT_EQ(req.write_community(), c.write);
    EXPECT_EQ(req.device_type(), c.deviceType);
    EXPECT_EQ(req.start_instance().slot(), c.startSlot);
    EXPECT_EQ(req.end_instance().slot(), c.endSlot);
    EXPECT_EQ(req.start_instance().port(), c.startPort);
    EXPECT_EQ(req.end_instance().port(), c.endPort);
    EXPECT_EQ(req.start_instance().index_byte(), c.startIndex);
    EXPECT_EQ(req.end_instance().index_byte(), c.endIndex);
    EXPECT_EQ(req.start_instance().first_index(), c.startFirst);
    EXPECT_EQ(req.end_instance().first_index(), c.endFirst);
    EXPECT_EQ(req.aid(1), c.aid1);
    EXPECT_EQ(req.aid(2), c.aid2);
    EXPECT_EQ(req.aid(3), c.aid3);
    // No option carries a title, so it stays empty whatever the line holds.
    EXPECT_TRUE(req.title().empty());
  }
}

TEST_F(CmdLine, RefusedLinesShowTheirMessage) {
  struct Case {
    const char* line;
    BOOL shown;  // FALSE: refused silently
    const char* box;
  };
  // The address is checked before the group, and the first failure ends the parse. The line of
  // blanks lacks both and shows only GP-003. Just the empty line is refused without a box.
  const Case cases[] = {
      {"", FALSE, ""},
      {"   ", TRUE, "GP-003 : Need netaddress."},
      {"-n 10.0.0.1 /G -rp", TRUE, "GP-003 : Need netaddress."},  // the address must follow -n directly
      {"-nbogus /G -rp", TRUE, "GP-003 : Need netaddress."},
      {"-n0.0.0.0 /G -rp", TRUE, "GP-003 : Need netaddress."},
      {"-n /G -n10.0.0.2 -rp", TRUE, "GP-003 : Need netaddress."},  // the first -n is empty
      {"-n10.0.0.1 -rp", TRUE, "GP-004 : Cannot find group name for this popup."},
      {"-n10.0.0.1 / G -rp", TRUE, "GP-004 : Cannot find group name for this popup."},
      {"-n10.0.0.1 -r/G", TRUE, "GP-004 : Cannot find group name for this popup."},  // "/" inside -r's value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParseResult r = Parse(c.line);
    EXPECT_FALSE(r.ok);
    if (c.shown) {
      // Comparing the whole list also proves that there was exactly one box.
      EXPECT_EQ(r.boxes, std::vector<std::string>{c.box});
    } else {
      EXPECT_TRUE(r.boxes.empty());
    }
  }
}

TEST_F(CmdLine, OptionTablePositionsOfTheLastParse) {
  Block b{};
  std::array<gridpop::CmdLineOption, gridpop::kCmdLineOptionCount> options;
  // The optional third argument receives the option table with the positions found in this line.
  win::testing::RunInTask([&] { gridpop::bParseCmdLine("-n1.2.3.4 /G -rp", b.data(), &options); }, 5s);
  // The order here is the order of the ids, which run from 1, so a new or moved option changes
  // both checks below.
  const char* texts[] = {"-n", "-c", "/", "-r", "-w", "-t", "-s", "-p", "-I", "-A", "-l"};
  for (std::size_t i = 0; i < options.size(); ++i) {
    EXPECT_STREQ(options[i].szText, texts[i]);
    EXPECT_EQ(options[i].wId, WORD(i + 1));
  }
  EXPECT_EQ(options[0].iValuePos, 2);
  EXPECT_EQ(options[0].iValueLen, 7);
  EXPECT_EQ(options[2].iValuePos, 11);
  EXPECT_EQ(options[2].iValueLen, 1);
  // -c is not in the line: position -1 and length 0 mark an option that was not found.
  EXPECT_EQ(options[1].iValuePos, -1);
  EXPECT_EQ(options[1].iValueLen, 0);
}

TEST_F(CmdLine, MissingCommunityAndTypeComeFromTheDescriptionDatabase) {
  {
    // Lives only in this block, so the test has let go of the store before Parse looks the
    // descriptions up.
    auto store = devstore::Store::Open();
    ASSERT_TRUE(store);
    corlan::NetAddr a;
    ASSERT_TRUE(corlan::TextToNetAddr(a.bytes.data(), "10.0.0.9"));
    devstore::Description d;
    d.name = "hub";
    d.deviceType = 41;
    d.readCommunity = std::string(40, 'c');  // longer than the block's field
    d.writeCommunity = "w";
    ASSERT_TRUE(store->PutDescription(a, d));
    ASSERT_TRUE(corlan::TextToNetAddr(a.bytes.data(), "10.0.0.8"));
    d.deviceType = 17;
    d.readCommunity = "other";
    ASSERT_TRUE(store->PutDescription(a, d));
  }
  ParseResult r = Parse("-n10.0.0.9 /G");
  ASSERT_TRUE(r.ok);
  TblPopupRequestRef req(r.block.data());
  // The 40 characters are cut to 25, because the field has 26 bytes and the last is the
  // terminator.
  EXPECT_EQ(req.read_community(), std::string(25, 'c'));
  // Also shows that the stored "w" is not taken over: of the two communities only the read one is
  // filled in from the database.
  EXPECT_TRUE(req.write_community().empty());  // the field after it is untouched
  EXPECT_EQ(req.device_type(), 41);
  // A given community keeps the database's away; the device type still comes from there.
  r = Parse("-n10.0.0.8 /G -rmine");
  EXPECT_EQ(TblPopupRequestRef(r.block.data()).read_community(), "mine");
  EXPECT_EQ(TblPopupRequestRef(r.block.data()).device_type(), 17);
  // With both given, neither value is replaced: the stored type 17 gives way to 3.
  r = Parse("-n10.0.0.8 /G -rmine -t3");
  EXPECT_EQ(TblPopupRequestRef(r.block.data()).device_type(), 3);
  // No description: nothing to fill.
  r = Parse("-n10.0.0.7 /G");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(TblPopupRequestRef(r.block.data()).read_community().empty());
  EXPECT_EQ(TblPopupRequestRef(r.block.data()).device_type(), 0);
}

TEST_F(CmdLine, TraceShowsIndexOptionsButNeverACommunity) {
  ParseResult r = Parse("-n1.2.3.4 /G -rsecretR -wsecretW -I5 -A1,2,3 -l9");
  ASSERT_TRUE(r.ok);
  // The exact text pins which options are traced and in which order: -I, -A and -l write their
  // values, -r and -w write nothing.
  EXPECT_EQ(r.trace, "5\n1,2,3\n9\n++ before calling bIsAddrNull\n");
  // Kept apart from the exact comparison so that the rule about communities still holds if the
  // trace text is changed.
  EXPECT_EQ(r.trace.find("secret"), std::string::npos);
}

TEST(RequestBlock, FieldsRoundTripAtTheirOffsetsLittleEndian) {
  Block b{};
  TblPopupRequestRef req(b.data());
  req.set_owner_id(0x1234);
  req.set_device_type(0xBEEF);
  req.set_aid(1, 0x01020304);
  req.set_aid(2, -2);
  req.set_aid(3, 0x7FFFFFFF);
  req.set_title("T");
  req.set_group("Grp");
  req.set_read_community("rc");
  req.set_write_community("wc");
  req.start_instance().set_slot(9);
  req.end_instance().set_index_byte(8);
  // The low byte comes first, so 0x1234 is stored as 34 12. The offsets are written as plain
  // numbers on purpose here: sender and receiver exchange raw bytes, and moving a field must make
  // this test fail.
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(b[69], 0xEF);
  EXPECT_EQ(b[70], 0xBE);
  // The three AIDs start at 233, 237 and 241, four bytes each. -2 is stored as FE FF FF FF, and
  // the 7F at 244 is the high byte of the third.
  EXPECT_EQ(b[233], 0x04);
  EXPECT_EQ(b[236], 0x01);
  EXPECT_EQ(b[237], 0xFE);
  EXPECT_EQ(b[240], 0xFF);
  EXPECT_EQ(b[244], 0x7F);
  EXPECT_EQ(b[13], 'T');
  EXPECT_EQ(b[40], 'G');
  EXPECT_EQ(b[71], 'r');
  EXPECT_EQ(b[97], 'w');
  // The start instance begins at 125 and the end instance 52 bytes later at 177. Within an
  // instance the slot is byte 4 and the index byte is 49.
  EXPECT_EQ(b[125 + 4], 9);
  EXPECT_EQ(b[177 + 49], 8);
  // Reading back from copied bytes shows that the reference class keeps no values of its own.
  Block copy = b;
  TblPopupRequestRef back(copy.data());
  EXPECT_EQ(back.owner_id(), 0x1234);
  EXPECT_EQ(back.device_type(), 0xBEEF);
  EXPECT_EQ(back.aid(2), -2);
  EXPECT_EQ(back.group(), "Grp");
  // A shorter value leaves nothing of a longer one behind.
  req.set_read_community("longcommunity");
  req.set_read_community("x");
  // Compares all 26 bytes, not just the string, so that the rest of an earlier community cannot
  // travel along behind the terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 71), 26), std::string("x") + std::string(25, '\0'));
}

TEST(RequestBlock, ReceivedBlockWithoutTerminatorsIsReadWithinItsFields) {
  Block b;
  // No zero byte anywhere, so a read that looks for a terminator would run on into the next field.
  b.fill('A');
  TblPopupRequestRef req(b.data());
  // Read within the fields even before termination.
  EXPECT_EQ(req.title().size(), gridpop::kReqTitleSize);
  EXPECT_EQ(req.write_community().size(), gridpop::kReqWriteCommunitySize);
  std::array<std::uint8_t, gridpop::kPopupCopySize> copy;
  gridpop::vMakePopupCopy(b.data(), copy.data());
  gridpop::PopupCopyRef pop(copy.data());
  // The popup copy has room for a full title or group and a terminator, so all 27 and 29
  // characters arrive. Its write community is smaller than the block's and is cut to 25.
  EXPECT_EQ(pop.title(), std::string(27, 'A'));
  EXPECT_EQ(pop.group(), std::string(29, 'A'));
  EXPECT_EQ(pop.read_community(), std::string(25, 'A'));
  EXPECT_EQ(pop.write_community(), std::string(25, 'A'));  // 28 bytes do not overflow 26
  EXPECT_EQ(copy[gridpop::kPopWriteCommunity + 25], 0);
  EXPECT_EQ(pop.device_type(), 0x4141);  // the field after it is the block's own
  // These two have no source in the block. The copy has to clear them itself, or they would hold
  // whatever the uninitialized array contained.
  EXPECT_EQ(pop.extra_info_mode(), 0);
  EXPECT_FALSE(pop.encode_table());

  // Puts a terminator in the last byte of each text field, which costs one character each: 27
  // becomes 26, 29 becomes 28, 26 becomes 25 and 28 becomes 27.
  req.TerminateFields();
  EXPECT_EQ(req.title(), std::string(26, 'A'));
  EXPECT_EQ(req.group(), std::string(28, 'A'));
  EXPECT_EQ(req.read_community(), std::string(25, 'A'));
  EXPECT_EQ(req.write_community(), std::string(27, 'A'));
  EXPECT_EQ(b[69], 'A');  // nothing outside the text fields changes
  // pop still refers to the same array, so it shows the new copy without being made again.
  gridpop::vMakePopupCopy(b.data(), copy.data());
  EXPECT_EQ(pop.title(), std::string(26, 'A'));
  EXPECT_EQ(pop.write_community(), std::string(25, 'A'));
  EXPECT_EQ(pop.aid(1), 0x41414141);
  // The 104 bytes are both instances of 52, start directly followed by end, taken over unchanged.
  EXPECT_EQ(std::memcmp(copy.data() + gridpop::kPopStartInstance, b.data() + gridpop::kReqStartInstance, 104), 0);
}

// --- the command-line request through GRIDREQ ---

struct Served {
  std::vector<Block> blocks;
  bool quit = false;
};
// A window procedure has no parameter for test data, so it reaches the results through this
// pointer. It must be set before the server starts, and it allows one server at a time.
Served* g_served = nullptr;  // the server procedure's view of the running test

LRESULT ServerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The number of a registered message is known only at run time, so it cannot be a case label.
  if (m == RegisterWindowMessage(gridreq::kCreateTblPopupMessage)) {
    // The block's handle arrives in the low word of lParam.
    HGLOBAL block{LOWORD(DWORD(l))};
    Block b{};
    // If the lock fails the zeroed block is recorded all the same, so the test sees a request
    // without content rather than none.
    if (auto* p = static_cast<std::uint8_t*>(GlobalLock(block))) {
      std::memcpy(b.data(), p, b.size());
      GlobalUnlock(block);
    }
    // The receiver owns the block and frees it after copying. The ledger check in
    // RequestTravelsToTheRegisteredServer relies on this.
    GlobalFree(block);
    g_served->blocks.push_back(b);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

// A server task that registers its window and serves until told to quit.
void StartServer(Served& served) {
  win::testing::StartTask(
      [&served] {
        WNDCLASS wc;
        wc.lpfnWndProc = ServerProc;
        wc.hInstance = win::CurrentInstance();
        wc.lpszClassName = "GpServer";
        RegisterClass(&wc);
        HWND w = CreateWindow("GpServer", "", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, HWND(), HMENU(),
                              win::CurrentInstance(), nullptr);
        // Registered only after the window exists, since from here on senders are given this
        // window.
        gridreq::RegisterPopupServer(w);
        MSG msg;
        while (!served.quit && GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
      },
      "SERVER");
}

TEST_F(CmdLine, RequestTravelsToTheRegisteredServer) {
  Served served;
  g_served = &served;
  // Taken before the server starts, so that the whole path of the block, from sender to receiver,
  // is covered.
  const win::ledger::Mark mark = win::ledger::MarkNow();
  std::vector<std::uint32_t> tokensResolved;
  StartServer(served);
  int results[3] = {};
  win::TraceCapture trace;
  // One answer is enough: the empty line shows no box and the last line is accepted, so only the
  // missing group asks for one.
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  win::testing::StartTask(
      [&] {
        results[0] = gridpop::iSubmitCmdLineRequest("");
        results[1] = gridpop::iSubmitCmdLineRequest("-n1.2.3.4");  // no group: GP-004
        results[2] = gridpop::iSubmitCmdLineRequest("-n1.2.3.4 /Ifaces -rpub -s2");
      },
      "GRIDPOP");
  // The three outcomes: 0 for an empty line, which is not an error, -1 for a line that was refused
  // with a box, and the result of GRIDREQ for a line that was sent.
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], -1);
  EXPECT_EQ(results[2], gridreq::kDelivered);
  // The sender's result is known before the server's message loop has necessarily run, so the
  // block itself has to be waited for.
  ASSERT_TRUE(win::testing::PumpUntil([&] { return served.blocks.size() == 1; }, 5s));
  Block& b = served.blocks[0];
  TblPopupRequestRef req(b.data());
  EXPECT_EQ(req.group(), "Ifaces");
  EXPECT_EQ(req.read_community(), "pub");
  agentsrv::MibInstanceRef start = req.start_instance(), end = req.end_instance();
  EXPECT_EQ(start.slot(), 2);
  EXPECT_EQ(end.slot(), 2);
  // The buffer tokens name the sender's memory: present, but never valid in the server.
  EXPECT_NE(start.buffer1(), 0u);
  EXPECT_EQ(start.buffer2(), 0u);
  EXPECT_NE(end.buffer1(), 0u);
  EXPECT_EQ(end.buffer2(), 0xFFFFFFFFu);
  EXPECT_EQ(win::ResolveFarToken(start.buffer1()), nullptr);
  // The signed fields of the open end hold their highest positive value, because all bits set
  // would read as -1. Byte fields such as component use 0xFF.
  EXPECT_EQ(end.value35(), 0x7FFFFFFF);
  EXPECT_EQ(end.value39(), 0x7FFFFFFF);
  EXPECT_EQ(end.value50(), 0x7FFF);
  EXPECT_EQ(end.first_index(), 0x7FFFFFFF);
  EXPECT_EQ(end.component(), 0xFF);
  EXPECT_EQ(start.value35(), 0);
  EXPECT_EQ(start.first_index(), 0);
  // Two parses for three calls: the empty line returns before anything is traced, and only the
  // accepted line gets as far as iCreateTblPopup.
  EXPECT_EQ(trace.Text(),
            "++ before calling bParseCmdLine\n++ before calling bIsAddrNull\n"
            "++ before calling bParseCmdLine\n++ before calling bIsAddrNull\n"
            "++ before calling iCreateTblPopup\n");
  EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
  served.quit = true;
  g_served = nullptr;
}

TEST_F(CmdLine, RequestWithoutServerFailsClearly) {
  int result = 1;
  win::testing::RunInTask([&] { result = gridpop::iSubmitCmdLineRequest("-n1.2.3.4 /G -rp"); }, 5s, "GRIDPOP");
  EXPECT_EQ(result, gridreq::kNoServer);
  // A second instance waits for a first one that never registers, then gives up.
  const DWORD start = GetTickCount();
  // The 3000 is how long to wait for a server, in milliseconds. The task's own limit of 5 seconds
  // has to stay above it.
  win::testing::RunInTask([&] { result = gridpop::iSubmitCmdLineRequest("-n1.2.3.4 /G -rp", 3000); }, 5s, "GRIDPOP");
  EXPECT_EQ(result, gridreq::kNoServer);
  // The unsigned difference stays right even if the tick count wraps around during the wait.
  EXPECT_GE(GetTickCount() - start, 3000u);
}

// A second instance started while the first is still starting (its server
// window not yet registered) hands its request over once it is.
TEST_F(CmdLine, SecondInstanceWaitsForTheFirstToRegister) {
  Served served;
  g_served = &served;
  int result = 1;
  bool done = false;
  win::testing::StartTask(
      [&] {
        result = gridpop::iSubmitCmdLineRequest("-n1.2.3.4 /Late -rp", gridpop::kServerStartWaitMs);
        done = true;
      },
      "GRIDPOP");
  // It found no server and yields; the first instance registers now.
  EXPECT_FALSE(done);
  StartServer(served);
  // Both conditions are needed, as the sender's return and the server's handling of the block are
  // separate events.
  ASSERT_TRUE(win::testing::PumpUntil([&] { return done && served.blocks.size() == 1; }, 5s));
  EXPECT_EQ(result, gridreq::kDelivered);
  EXPECT_EQ(TblPopupRequestRef(served.blocks[0].data()).group(), "Late");
  served.quit = true;
  g_served = nullptr;
}

}  // namespace
