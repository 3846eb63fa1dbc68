// The channel with its threads on a fake line: opening, the bytes on the
// wire, strict one-at-a-time sending with time-outs in virtual time, the
// reader, and a line that misbehaves or goes away.
#include "ChannelFixture.h"
#include "modemlink/ChannelSetup.h"

#include <random>

namespace zr::test {
namespace {

using std::chrono::milliseconds;

// --- Opening ---------------------------------------------------------------

TEST_F(ChannelTest, OpenSetsTheLineUpAndStartsTheReader) {
  Open();
  EXPECT_EQ(openedPaths, std::vector<std::u16string>{u"\\\\.\\COM7"});
  const auto set = line->SettingsSet();
  ASSERT_EQ(set.size(), 1u);
  const platform::LineSettings& s = set[0];
  EXPECT_EQ(s.baudRate, 115200u);
  EXPECT_EQ(s.byteSize, 8);
  EXPECT_EQ(s.parity, platform::Parity::None);
  EXPECT_FALSE(s.parityCheck);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_TRUE(s.dtrOn);
  EXPECT_TRUE(s.rtsOn);
  EXPECT_FALSE(s.rtsHandshake);
  EXPECT_FALSE(s.ctsOutputFlow);
  EXPECT_FALSE(s.xonXoffIn);
  EXPECT_FALSE(s.xonXoffOut);
  EXPECT_GE(line->Purges(), 1);
  EXPECT_EQ(line->Mask(), platform::kEventRxChar);
  // The reader waits on a thread of its own, so the test polls for it instead of checking once
  // after OpenPort returns.
  EXPECT_TRUE(Eventually([&] { return line->Waiters() == 1; }));
}

TEST_F(ChannelTest, OpenFailsWhenTheDeviceCannotBeOpened) {
  refuseOpen = true;
  EXPECT_EQ(link->OpenPort(u"\\\\.\\COM9"), 0);
  EXPECT_EQ(link->GetLastOpenError(), platform::kErrorFileNotFound);
  const std::uint8_t at[] = {'A', 'T', '\r'};
  EXPECT_EQ(link->WriteComm(at, 3), 0u);
}

// Here the device itself was obtained and only its settings were refused. The channel then still
// holds the device but accepts no writes, so a failed OpenPort does not mean that there is nothing
// to close.
TEST_F(ChannelTest, RefusedSettingsFailAndKeepTheDeviceUntilClosePort) {
  line->RefuseSettings();
  EXPECT_EQ(link->OpenPort(u"\\\\.\\COM7"), 0);
  EXPECT_EQ(link->GetLastOpenError(), platform::kErrorInvalidParameter);
  EXPECT_FALSE(line->Closed());
  const std::uint8_t at[] = {'A', 'T', '\r'};
  EXPECT_EQ(link->WriteComm(at, 3), 0u);
  link->ClosePort();
  EXPECT_TRUE(line->Closed());
  EXPECT_TRUE(line->Writes().empty());
}

// The reason of the last attempt: a success clears an earlier failure, and a
// channel that already holds its device refuses a second open without
// touching the first.
TEST_F(ChannelTest, LastOpenErrorFollowsEachAttempt) {
  // The code is kErrorSuccess before any attempt too, so by itself it does not show that a port is
  // open.
  EXPECT_EQ(link->GetLastOpenError(), platform::kErrorSuccess);
  refuseOpen = true;
  EXPECT_EQ(link->OpenPort(u"\\\\.\\COM7"), 0);
  EXPECT_EQ(link->GetLastOpenError(), platform::kErrorFileNotFound);
  refuseOpen = false;
  Open();
  EXPECT_EQ(link->GetLastOpenError(), platform::kErrorSuccess);
  EXPECT_EQ(link->OpenPort(u"\\\\.\\COM7"), 0);
  EXPECT_EQ(link->GetLastOpenError(), platform::kErrorNotSupported);
  EXPECT_FALSE(line->Closed());
  const std::uint8_t at[] = {'A', 'T', '\r'};
  EXPECT_EQ(link->WriteComm(at, 3), 3u);
}

// An opener that fails without saying why still leaves a reason.
TEST_F(OwnerFixture, OpenFailureWithoutACodeIsStillAFailureCode) {
  // The opener returns null and leaves its error argument alone, so the channel has to supply
  // kErrorGenFailure itself; otherwise a result of 0 could stand beside a success code.
  CModemLink silent(zr::modemlink::ChannelSetup(owner.Handle(), &clock, [](std::u16string_view, std::uint32_t&) {
    return std::unique_ptr<platform::SerialDevice>();
  }));
  EXPECT_EQ(silent.OpenPort(u"\\\\.\\COM7"), 0);
  EXPECT_EQ(silent.GetLastOpenError(), platform::kErrorGenFailure);
}

TEST_F(ChannelTest, ClosePortReleasesTheReaderAndStopsWrites) {
  Open();
  // Makes sure the reader is already blocked on the line, so that ClosePort has to wake it rather
  // than catch it before its wait.
  ASSERT_TRUE(Eventually([&] { return line->Waiters() == 1; }));
  const std::uint8_t at[] = {'A', 'T', '\r'};
  EXPECT_EQ(link->WriteComm(at, 3), 3u);
  link->ClosePort();
  EXPECT_TRUE(line->Closed());
  EXPECT_TRUE(Eventually([&] { return line->Waiters() == 0; }));
  EXPECT_EQ(link->WriteComm(at, 3), 0u);
  EXPECT_EQ(line->Writes(), std::vector<std::string>{"AT\r"});
  link->ClosePort();  // harmless twice
}

// --- The bytes of every command and its reply time-out ----------------------

struct CommandCase {
  // Becomes the last part of the generated test's name, so it has to be unique in the table and
  // made of letters and digits.
  const char* name;
  // std::function calls a member pointer on the CModemLink it is given, so simple commands need no
  // lambda; the lambdas supply the extra arguments of SendExecutionMmi.
  std::function<std::u16string(CModemLink&)> send;
  // Compared twice: with the text the call returns and with what reaches the line.
  std::string bytes;
  int timeoutMs;
};

// The Mmi entries show how the text is put together: a prefix chosen by kind, the argument, then a
// carriage return, a quote and a carriage return. MMI_AB_UP with "start-c,3" puts the argument
// after the opening quote and C_UP, while the unknown kind 7 has no prefix, so "end-c," is
// followed directly by that ending. An empty argument still gets the ending, even for kind -1.
const CommandCase kCommandCases[] = {
    {"Ate0", &CModemLink::SendSetAte0, "ATE0\r", 2000},
    {"Cind", &CModemLink::SendSetCind, "AT+CIND=,,,,,1,,,,\r", 2000},
    {"Cmer", &CModemLink::SendSetCmer, "AT+CMER=2,0,0,2,0\r", 2000},
    {"Atd", &CModemLink::SendExecutionAtd, "ATD123;\r", 300000},
    {"Creg", &CModemLink::SendQueryCreg, "AT+CREG?\r", 2000},
    {"Ath", &CModemLink::SendExecutionAth, "ATH\r", 2000},
    {"Clcc", &CModemLink::SendExecutionClcc, "AT+CLCC\r", 2000},
    {"Cgsn", &CModemLink::SendExecutionCgsn, "AT+KGSN=0\r", 2000},
    {"Cops0", &CModemLink::SendSetCops0, "AT+COPS=0\r", 2000},
    {"Cops2", &CModemLink::SendSetCops2, "AT+COPS=2\r", 2000},
    {"Cfun", &CModemLink::SendWriteCfun, "AT+CFUN=1,1\r", 10000},
    {"Ggmr", &CModemLink::SendExecutionGgmr, "AT+GGMR\r", 2000},
    {"NetworkOff", &CModemLink::SendSetNetworkOff, "AT+PWR=0\r", 2000},
    {"SysVer", &CModemLink::SendExecutionSysVer, "AT+SYSVer\r", 2000},
    {"SysBoot", &CModemLink::SendExecutionSysBoot, "AT+SYSBoot\r", 2000},
    {"MmiContactDown", [](CModemLink& l) { return l.SendExecutionMmi(MMI_AB_DOWN, u""); },
     "AT+MMI=\"CONTACT_LIST_DOWN\"\r\"\r", 2000},
    {"MmiContactUp", [](CModemLink& l) { return l.SendExecutionMmi(MMI_AB_UP, u"start-c,3"); },
     "AT+MMI=\"C_UP,start-c,3\r\"\r", 2000},
    {"MmiGroupDown", [](CModemLink& l) { return l.SendExecutionMmi(MMI_GP_DOWN, u""); },
     "AT+MMI=\"CONTACT_G_DOWN\"\r\"\r", 2000},
    {"MmiGroupUp", [](CModemLink& l) { return l.SendExecutionMmi(MMI_GP_UP, u"0,\"0041\",0"); },
     "AT+MMI=\"G_UP,0,\"0041\",0\r\"\r", 2000},
    {"MmiReset", [](CModemLink& l) { return l.SendExecutionMmi(MMI_SYS_RESET, u""); }, "AT+SYSReset\r\r\"\r", 2000},
    {"MmiUnknownKind", [](CModemLink& l) { return l.SendExecutionMmi(7, u"end-c,"); }, "end-c,\r\"\r", 2000},
    {"MmiNegativeKind", [](CModemLink& l) { return l.SendExecutionMmi(-1, u""); }, "\r\"\r", 2000},
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// CommandCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class Commands : public ChannelTest, public ::testing::WithParamInterface<CommandCase> {};

// Written in one write, returned as queued, and with no reply exactly one
// time-out notification once its own time-out has passed.
TEST_P(Commands, WrittenThenTimedOut) {
  const CommandCase& c = GetParam();
  Open();
  const std::u16string queued = c.send(*link);
  EXPECT_EQ(Narrow(queued), c.bytes);
  // The call returns once the text is queued; the write follows on the sender's thread.
  ASSERT_TRUE(WaitForWrites(1));
  EXPECT_EQ(line->Writes(), std::vector<std::string>{c.bytes});

  ASSERT_TRUE(WaitForReplyWait(1));
  EXPECT_EQ(ReplyWaitLength(0), milliseconds(c.timeoutMs));
  // Brackets the deadline from both sides: for ATH, 1999 ms bring no time-out and the 2000th
  // brings it. The wait has to be running before this, as its deadline counts from its own start.
  clock.Advance(milliseconds(c.timeoutMs - 1));
  EXPECT_EQ(Timeouts(), 0);
  clock.Advance(milliseconds(1));
  EXPECT_TRUE(Eventually([&] { return Timeouts() == 1; }));
  // Comparing the whole list also rules out notifications of other kinds.
  EXPECT_EQ(Responses(), (std::vector<Response>{{AT_RESPONSE_TIMEOUT, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Each, Commands, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- One command at a time --------------------------------------------------

TEST_F(ChannelTest, QueuedCommandsAreWrittenOneAfterAnotherInOrder) {
  Open();
  // Keeps the first command's write unfinished while the rest are queued; otherwise the sender
  // could already be in its reply wait when the fourth is added.
  line->HoldWrites(true);
  link->SendSetAte0();
  link->SendExecutionGgmr();
  link->SendExecutionSysVer();
  ASSERT_TRUE(Eventually([&] { return line->WritePending(); }));
  link->SendSetCops0();  // queued while the first is being written
  line->HoldWrites(false);

  ASSERT_TRUE(WaitForWrites(1));
  ASSERT_TRUE(WaitForReplyWait(1));
  EXPECT_EQ(line->Writes().size(), 1u);  // the second waits for a line
  line->Deliver("OK\r\n");
  ASSERT_TRUE(WaitForWrites(2));
  ASSERT_TRUE(WaitForReplyWait(2));
  // Virtual time has not moved until now, so these 2000 ms are spent wholly on the second
  // command's wait.
  clock.Advance(milliseconds(2000));  // the second gets no line
  ASSERT_TRUE(WaitForWrites(3));
  ASSERT_TRUE(WaitForReplyWait(3));
  line->Deliver("OK+SYSVer:ZRM_v1.2.4_JP_KQ\r\n");
  ASSERT_TRUE(WaitForWrites(4));

  EXPECT_EQ(line->Writes(), (std::vector<std::string>{"ATE0\r", "AT+GGMR\r", "AT+SYSVer\r", "AT+COPS=0\r"}));
  EXPECT_TRUE(Eventually([&] { return Responses().size() == 3; }));
  // One notification per finished command, in order: the bare OK to ATE0 is AT_RESPONSE_OTHER, the
  // unanswered AT+GGMR a time-out, and the version line belongs to AT+SYSVer. AT+COPS=0 is still
  // waiting and adds nothing.
  EXPECT_EQ(Responses(), (std::vector<Response>{
                             {AT_RESPONSE_OTHER, 0}, {AT_RESPONSE_TIMEOUT, 0}, {EXECUTION_AT_SYSVER, RESULT_SYSVER}}));
  EXPECT_EQ(link->GetSYSVer(), u"ZRM_v1.2.4_JP_KQ");
}

TEST_F(ChannelTest, EachUnansweredCommandTimesOutOnceAfterItsOwnTimeOut) {
  Open();
  link->SendWriteCfun();
  link->SendSetAte0();
  link->SendExecutionAtd();
  // In the order of the calls above. Each time-out runs from the command's own wait, not from when
  // it was queued: the waits end at 10000, 12000 and 312000 ms of virtual time.
  const int timeouts[] = {10000, 2000, 300000};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(WaitForReplyWait(i + 1));
    EXPECT_EQ(ReplyWaitLength(i), milliseconds(timeouts[i]));
    // The next command stays unwritten until the one before it has timed out.
    EXPECT_EQ(line->Writes().size(), i + 1);
    clock.Advance(milliseconds(timeouts[i] - 1));
    EXPECT_EQ(Timeouts(), static_cast<int>(i));
    clock.Advance(milliseconds(1));
    ASSERT_TRUE(Eventually([&] { return Timeouts() == static_cast<int>(i) + 1; }));
  }
  EXPECT_EQ(Timeouts(), 3);
}

TEST_F(ChannelTest, SilencingFeedbackEndsTheWaitAtOnce) {
  Open();
  link->SendSetNetworkOff();
  ASSERT_TRUE(WaitForReplyWait(1));
  // This call has to wake the sender out of its wait for AT+PWR=0. The clock stands still here, so
  // without the wake-up ATE0 would never be written.
  link->SetNetworkFeedbackFlag(0);
  link->SendSetAte0();
  ASSERT_TRUE(WaitForWrites(2));  // no virtual time has passed
  ASSERT_TRUE(WaitForReplyWait(2));
  EXPECT_EQ(Timeouts(), 0);
  line->Deliver("OK\r\n");  // judged under "ATE0" now
  EXPECT_TRUE(Eventually([&] { return Responses() == std::vector<Response>{{AT_RESPONSE_OTHER, 0}}; }));
}

TEST_F(ChannelTest, NetworkReportEndsTheWaitSilently) {
  Open();
  // Only the power-off command gets an answer; ATE0 gets none, which keeps the sender in its
  // second wait for the checks below.
  line->SetResponder([](const std::string& written) {
    return written == "AT+PWR=0\r" ? std::vector<std::string>{"+CGEV: ME DETACH\r\n"} : std::vector<std::string>{};
  });
  link->SendSetNetworkOff();
  link->SendSetAte0();
  ASSERT_TRUE(WaitForWrites(2));
  ASSERT_TRUE(WaitForReplyWait(2));
  // The second command has its full time-out, not what was left of the first.
  EXPECT_EQ(ReplyWaitLength(1), milliseconds(2000));
  EXPECT_TRUE(Responses().empty());
}

// --- Receiving through the port ----------------------------------------------

TEST_F(ChannelTest, ReplySplitOverTwoReadsIsParsedOnce) {
  Open();
  // The break falls inside the "+GGMR:" prefix, so the first piece has to be kept until the rest
  // arrives; read separately, neither piece would be recognised. The two complete lines give one
  // notification each.
  line->SetResponder([](const std::string&) { return std::vector<std::string>{"+GG", "MR: V1\r\nOK\r\n"}; });
  link->SendExecutionGgmr();
  ASSERT_TRUE(Eventually([&] { return Responses().size() == 2; }));
  EXPECT_EQ(Responses(), (std::vector<Response>{{EXECUTION_AT_GGMR, RESULT_GGMR}, {EXECUTION_AT_GGMR, RESULT_OK}}));
  EXPECT_EQ(link->GetGgmr(), u"V1");
}

TEST_F(ChannelTest, ContactDownloadQueuesEveryLine) {
  Open();
  line->SetResponder([](const std::string&) {
    // Two full lines arrive in each read. The line break in front of start-c makes an empty line,
    // which is neither queued nor notified, hence four notifications and four lines.
    return std::vector<std::string>{"\r\nstart-c,2\r\n\"0041\",,0,1,,,,,,,1\r\n", "\"0042\",,0,2,,,,,,,2\r\nend-c\r\n"};
  });
  link->SendExecutionMmi(MMI_AB_DOWN, u"");
  ASSERT_TRUE(Eventually([&] { return Responses().size() == 4; }));
  EXPECT_EQ(TakeReceivedLines(),
            (std::vector<std::u16string>{u"start-c,2", u"\"0041\",,0,1,,,,,,,1", u"\"0042\",,0,2,,,,,,,2", u"end-c"}));
}

// --- A line that misbehaves ---------------------------------------------------

TEST_F(ChannelTest, GarbageZerosAndEndlessLinesDoNoHarm) {
  Open();
  link->SendExecutionMmi(MMI_AB_DOWN, u"");
  ASSERT_TRUE(WaitForReplyWait(1));
  // The fixed seed gives the same bytes on every run. Chunks are 1 to 3000 bytes long and can hold
  // zeros and line ends at any position.
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::string chunk(1 + random() % 3000, '\0');
    for (auto& b : chunk) b = static_cast<char>(random() % 256);
    line->Deliver(chunk);
  }
  // 64 times 4096 is 262144 characters without a line end, 32 times the 8192 allowed for a line
  // below.
  for (int i = 0; i < 64; ++i) line->Deliver(std::string(4096, 'Z'));
  // The leading line break ends the run of Z, so that end-c stands on a line of its own. Being
  // delivered last, it also marks the point where everything before it has been worked through.
  line->Deliver("\r\nend-c\r\n");
  std::vector<std::u16string> lines;
  ASSERT_TRUE(Eventually([&] {
    // Lines are gathered across polls, because the reader may still be adding some when the queue
    // runs empty.
    for (auto l = link->GetAddrBookData(); !l.empty(); l = link->GetAddrBookData()) lines.push_back(l);
    return !lines.empty() && lines.back() == u"end-c";
  }));
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 8192u);
    EXPECT_EQ(l.find(u'\0'), std::u16string::npos);
  }
  EXPECT_TRUE(Eventually([&] { return line->Waiters() == 1; }));  // still reading
}

TEST_F(ChannelTest, PortVanishingMidCommandEndsInTimeOutAndCleanDestruction) {
  Open();
  ASSERT_TRUE(Eventually([&] { return line->Waiters() == 1; }));
  // Leaves the write unfinished, so the line vanishes under the sender and the reader at the same
  // time.
  line->HoldWrites(true);
  link->SendExecutionSysVer();
  ASSERT_TRUE(Eventually([&] { return line->WritePending(); }));
  line->Vanish();
  EXPECT_TRUE(Eventually([&] { return line->Waiters() == 0; }));  // the reader gave up
  // A failed write does not skip the reply wait: the command is timed out like any unanswered one,
  // so the owner still hears of it.
  ASSERT_TRUE(WaitForReplyWait(1));
  clock.Advance(milliseconds(2000));
  EXPECT_TRUE(Eventually([&] { return Timeouts() == 1; }));
  link->SendSetAte0();  // writes into the void
  ASSERT_TRUE(WaitForReplyWait(2));
  link.reset();
  EXPECT_TRUE(line->Writes().empty());
  EXPECT_TRUE(line->Closed());
}

TEST_F(ChannelTest, DestructionEndsALongReplyWait) {
  Open();
  link->SendExecutionAtd();  // five minutes
  ASSERT_TRUE(WaitForReplyWait(1));
  // The clock is never advanced, so the destructor itself has to end the wait; sitting out the
  // 300000 ms would block forever. A wait cut short this way reports no time-out.
  link.reset();
  EXPECT_TRUE(line->Closed());
  EXPECT_EQ(Timeouts(), 0);
}

TEST_F(ChannelTest, DestructionAbortsAStalledWrite) {
  Open();
  line->HoldWrites(true);
  link->SendSetAte0();
  // This one is still queued behind the stalled write, so destruction has to drop it as well as
  // abort the first.
  link->SendSetAte0();
  ASSERT_TRUE(Eventually([&] { return line->WritePending(); }));
  link.reset();
  EXPECT_TRUE(line->Writes().empty());
  EXPECT_TRUE(line->Closed());
}

TEST_F(ChannelTest, DestructionWithoutOpenOrAfterClose) {
  // Queued with no port ever opened; the destructor must still return.
  link->SendSetAte0();
  link.reset();  // never opened
  link = std::make_unique<CModemLink>(zr::modemlink::ChannelSetup(
      owner.Handle(), &clock, [this](std::u16string_view, std::uint32_t&) { return line->OpenDevice(line); }));
  Open();
  link->ClosePort();
  link.reset();
  EXPECT_TRUE(line->Closed());
}

TEST_F(ChannelTest, CommandsOutsideOneByteCharactersAreNotWritten) {
  Open();
  link->SendExecutionMmi(MMI_AB_UP, u"\u3042");
  // These characters all fit in one byte, so here it is the length of 5000 that keeps the command
  // off the line.
  link->SendExecutionMmi(MMI_AB_UP, std::u16string(5000, u'1'));
  link->SendSetAte0();
  // Each of the two unwritten commands still takes up a reply wait of 2000 ms, so the clock has to
  // be advanced twice before ATE0 gets its turn.
  ASSERT_TRUE(WaitForReplyWait(1));
  clock.Advance(milliseconds(2000));
  ASSERT_TRUE(WaitForReplyWait(2));
  clock.Advance(milliseconds(2000));
  ASSERT_TRUE(WaitForWrites(1));
  EXPECT_EQ(line->Writes(), std::vector<std::string>{"ATE0\r"});
}

}  // namespace
}  // namespace zr::test
