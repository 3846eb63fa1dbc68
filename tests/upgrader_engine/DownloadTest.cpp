// The download protocol in virtual time against the simulator's download
// agent: whole downloads, the phone's faults, retransmission and its limit,
// and malformed frames.
#include "DialoguePhone.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

namespace zr::upgrader::testing {
namespace {

using std::chrono::seconds;

// Most tests here set a fault in a PhoneScript, run Upgrade, and then compare what the phone's
// agent stored, which requests it saw and what the dialog and AT log recorded. The image behind
// Script() downloads as ten segments, 0 to 9, so a clean run gives twelve responses: 1 for the
// setup, 2 to 11 for the segments and 12 for the finish. The response numbers in the faults below
// count this way.
class DownloadTest : public DialogueFixture {
 protected:
  // Headers of the write requests the agent received, in order.
  std::vector<std::uint16_t> WrittenSegments() {
    // A retransmitted segment appears again in this list, so its order and length show retries as
    // well as progress.
    std::vector<std::uint16_t> out;
    for (const auto& h : Requests())
      if (h.cmd == kCmdWrite) out.push_back(h.seg);
    return out;
  }
  // The image bytes from offset `from` to the end: kBootloaderAreaSize for a stack-only download,
  // which skips that area, and 0 for a whole image.
  std::vector<std::uint8_t> Expected(std::uint64_t from) const {
    return {image_.data.begin() + static_cast<std::ptrdiff_t>(from), image_.data.end()};
  }
  std::vector<std::uint8_t> Downloaded() {
    const auto area = phone_->Agent()->DownloadedArea();
    return {area.begin(), area.end()};
  }
};

TEST_F(DownloadTest, StackOnlyDownloadArrivesByteExact) {
  Upgrade(Script());
  ASSERT_EQ(EndText(), text::kUpgradeComplete);
  // ASSERT rather than EXPECT, because the next lines dereference the optional setup.
  ASSERT_TRUE(phone_->Agent()->Setup().has_value());
  EXPECT_EQ(phone_->Agent()->Setup()->mode, kSetupModeSkipBootloader);
  EXPECT_EQ(phone_->Agent()->Setup()->downloadSize, image_.size - kBootloaderAreaSize);
  EXPECT_EQ(Downloaded(), Expected(kBootloaderAreaSize));
  // Progress: the segment count, then one step per accepted segment.
  EXPECT_EQ(Of(WM_USER_PROG_SETUP).back(), (msg::RecordedMessage{WM_USER_PROG_SETUP, kStackSegments, UPGRADE_PART}));
  std::vector<msg::LPARAM> expected;
  // Positions start at 1, not 0: accepting segment 0 reports 1 and accepting the last one reports
  // kStackSegments.
  for (std::size_t i = 1; i <= kStackSegments; ++i) expected.push_back(static_cast<msg::LPARAM>(i));
  EXPECT_EQ(ProgressPositions(), expected);
  // Comparing the whole list also proves that the end message is sent exactly once.
  EXPECT_EQ(Of(WM_USER_END), (std::vector<msg::RecordedMessage>{{WM_USER_END, 0, text::kUpgradeComplete}}));
  EXPECT_TRUE(atLog_.Has("Setup complete(between MS and Downloader)\n"));
  EXPECT_TRUE(atLog_.Has("FINISH!!!\n"));
  ExpectIdle();
}

// FakeComPort keeps a copy of each write and the address of its buffer. At the next write it
// compares the two, unless an abort, close or shutdown came between. Building segment 0 in the
// buffer that still holds the setup request would therefore differ from the copy and set the flag.
TEST_F(DownloadTest, NextRequestIsNotBuiltInTheBufferStillBeingSent) {
  Upgrade(Script());
  ASSERT_EQ(EndText(), text::kUpgradeComplete);
  EXPECT_FALSE(port_.bufferChangedInFlight);
}

// The finish body carries two version blocks. After a stack-only download the first describes the
// stack just written and the second repeats the stack text and date the phone reported before.
TEST_F(DownloadTest, FinishAfterAStackOnlyDownloadPutsTheNewVersionFirst) {
  Upgrade(Script());
  ASSERT_TRUE(phone_->Agent()->Finished());
  const FinishBody finish = *phone_->Agent()->Finish();
  // The length is given explicitly, so the comparison covers just the 16 leading characters and
  // does not rely on a terminator in the field.
  const std::string first(reinterpret_cast<const char*>(finish.first.text.data()), 16);
  EXPECT_EQ(first, std::string("ZR_SOC_TYPE_QTA_"));
  EXPECT_GE(finish.first.date.year, 2024);
  EXPECT_EQ(finish.second.text, Script().versions.stackText);
  EXPECT_EQ(finish.second.date, Script().versions.stackDate);
}

// With the bootloader included, the first finish block holds the boot version read from the phone
// and the second the new stack. The image says V2.0.0 and the phone V1.2, so the expected text
// shows which of the two was used.
TEST_F(DownloadTest, WholeImageDownloadPutsThePhonesBootFirst) {
  // One byte more than three full segments forces a fourth segment that carries a single byte, the
  // smallest possible tail.
  SetImage("SA0A1234567 V2.0.0", 3 * kSegmentSize + 1);
  Upgrade(Script());
  ASSERT_EQ(EndText(), text::kUpgradeComplete);
  EXPECT_EQ(phone_->Agent()->Setup()->mode, kSetupModeWholeImage);
  EXPECT_EQ(Downloaded(), Expected(0));
  EXPECT_EQ(Requests()[4].rBody, 1u);  // S, W0, W1, W2, W3 with the last byte
  const FinishBody finish = *phone_->Agent()->Finish();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(finish.first.text.data()), 16), "SA0A1234567 V1.2");
  EXPECT_EQ(finish.first.date, Script().versions.bootDate);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(finish.second.text.data()), 16), "ZR_SOC_TYPE_QTA_");
}

// A stack text of another form yields no date, and the finish body then carries a
// value-initialised DownloadDate instead of the script's stackDate.
TEST_F(DownloadTest, StackTextOtherThanDvtGivesAZeroDate) {
  PhoneScript script = Script();
  script.versions.stackText = {'X', 'Y', 'Z'};
  Upgrade(script);
  ASSERT_TRUE(phone_->Agent()->Finished());
  EXPECT_EQ(phone_->Agent()->Finish()->second.date, DownloadDate{});
}

// The phone names the segment it wants in its error answer, and the engine continues from there: 7
// is written twice, then 8 and 9 follow. The byte comparison shows that the repeat neither shifted
// nor doubled any data.
TEST_F(DownloadTest, SegErrorForSegmentSevenSendsSegmentSevenNext) {
  PhoneScript script = Script();
  script.faults.segErrorSegment = 7;
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
  EXPECT_EQ(WrittenSegments(), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9}));
  EXPECT_TRUE(atLog_.Has("Reason = RC_SEG_ERROR received !!!\r\n"));
  EXPECT_EQ(Downloaded(), Expected(kBootloaderAreaSize));
}

TEST_F(DownloadTest, CommandRequestLogsItsReasonAndRetransmits) {
  PhoneScript script = Script();
  script.faults.commandRequestAt = 3;  // instead of the answer to segment 1
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
  const LoggedLine* reason = atLog_.Find("Reason = PACKET_CMD_REQ received !!!\r\n");
  // Stops the test here when the line is missing, since the colour check reads through the
  // pointer.
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->colour, kColourRed);
  EXPECT_EQ(WrittenSegments(), (std::vector<std::uint16_t>{0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(atLog_.Has("reTransmission count = [1], segment:1"));
}

// The limit is five retransmissions after the first attempt, which makes six writes of segment 0.
// On this path the failure text arrives without a WM_USER_END message.
TEST_F(DownloadTest, SixUnansweredWriteRequestsEndWith146) {
  PhoneScript script = Script();
  script.faults.stopAnsweringAt = 2;  // the setup is answered, no write is
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeFailed);
  EXPECT_EQ(WrittenSegments(), std::vector<std::uint16_t>(6, 0));
  EXPECT_TRUE(atLog_.Has("reTransmission count Full = [5], segment:0"));
  EXPECT_EQ(atLog_.Find("reTransmission count Full = [5], segment:0")->colour, kColourRed);
  EXPECT_TRUE(Of(WM_USER_END).empty());
  ExpectIdle();
}

// Start leaves the clock to the test. At 9.999 s after the first write there must still be one
// request, and the last millisecond must bring the second, so a timeout that is off by 1 ms either
// way fails.
TEST_F(DownloadTest, WriteTimeoutIsTenSecondsAt460800) {
  PhoneScript script = Script();
  script.faults.stopAnsweringAt = 2;
  Start(script);
  RunUntil([&] { return !WrittenSegments().empty(); });
  clock_.Advance(seconds(10) - std::chrono::milliseconds(1));
  // Advancing the clock runs nothing by itself; timers that have become due fire only when the
  // loop is processed.
  loop_.ProcessPending();
  EXPECT_EQ(WrittenSegments().size(), 1u);
  clock_.Advance(std::chrono::milliseconds(1));
  loop_.ProcessPending();
  EXPECT_EQ(WrittenSegments().size(), 2u);
}

// Faults the phone recovers from, and those that end the upgrade.
struct FaultCase {
  const char* name;
  sim::DownloadFaults faults;
  msg::LPARAM endText;
};

// Builds a fault set with one change and all else at its defaults. The capture-free generic
// lambdas in the table convert to this function pointer, which also fixes the type of their
// `auto&` parameter.
sim::DownloadFaults Fault(void (*set)(sim::DownloadFaults&)) {
  sim::DownloadFaults faults;
  set(faults);
  return faults;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one inherited from DownloadTest.
class DownloadFaultTest : public DownloadTest, public ::testing::WithParamInterface<FaultCase> {};

// Runs two upgrades on the same engine, the first with the fault and the second clean, so state
// left over from a failed or repaired run shows up as a failure of the second.
TEST_P(DownloadFaultTest, EndsAsExpectedAndTheNextUpgradeSucceeds) {
  PhoneScript script = Script();
  script.faults = GetParam().faults;
  Upgrade(script);
  EXPECT_EQ(EndText(), GetParam().endText);
  if (GetParam().endText == text::kUpgradeComplete) {
    EXPECT_EQ(Downloaded(), Expected(kBootloaderAreaSize));
  }
  // However the run ended, no timer may stay armed and the port must be closed; a leftover timer
  // could fire in the middle of the next upgrade.
  EXPECT_FALSE(loop_.NextTimerDue().has_value());
  EXPECT_FALSE(port_.IsOpen());
  // Drops the messages of the first run, so that EndText below can only report the second.
  dialog_.Clear();
  Upgrade(Script());
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
  EXPECT_EQ(Downloaded(), Expected(kBootloaderAreaSize));
}

// Most numbers count responses: dropping 4 loses the answer to segment 2, corrupting 5 hits
// segment 3, and dropping 12 loses the finish answer. segErrorSegment is a segment number instead,
// so 0 means the first write. An expected text of 0 stands for a run that ends without one.
INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFaultTest,
    ::testing::Values(
        FaultCase{"DroppedSetupResponse", Fault([](auto& f) { f.dropResponse = 1; }), text::kUpgradeComplete},
        FaultCase{"DroppedWriteResponse", Fault([](auto& f) { f.dropResponse = 4; }), text::kUpgradeComplete},
        FaultCase{"DroppedFinishResponse", Fault([](auto& f) { f.dropResponse = 12; }), text::kUpgradeComplete},
        FaultCase{"CorruptSetupCrc", Fault([](auto& f) { f.corruptCrcResponse = 1; }), text::kUpgradeComplete},
        FaultCase{"CorruptWriteCrc", Fault([](auto& f) { f.corruptCrcResponse = 5; }), text::kUpgradeComplete},
        FaultCase{"SegError", Fault([](auto& f) { f.segErrorSegment = 0; }), text::kUpgradeComplete},
        FaultCase{"CommandRequest", Fault([](auto& f) { f.commandRequestAt = 1; }), text::kUpgradeComplete},
        // A different setup mode ends the run without a text.
        FaultCase{"OtherSetupMode", Fault([](auto& f) { f.otherSetupMode = true; }), 0},
        FaultCase{"StopsAnswering", Fault([](auto& f) { f.stopAnsweringAt = 6; }), text::kUpgradeFailed},
        // The line going down mid-download is a lost cable: no text, a warning box.
        FaultCase{"HangsUp", Fault([](auto& f) { f.hangUpAt = 5; }), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, OtherSetupModeIsLoggedAndNothingIsWritten) {
  PhoneScript script = Script();
  script.faults.otherSetupMode = true;
  Upgrade(script);
  EXPECT_TRUE(atLog_.Has("setup response"));
  EXPECT_TRUE(WrittenSegments().empty());
  EXPECT_TRUE(Of(WM_USER_END).empty());
}

// Complements the HangsUp case above, which can only see that no text came: here the warning must
// be raised exactly once and the log must name the cable.
TEST_F(DownloadTest, HangUpShowsTheCableWarning) {
  PhoneScript script = Script();
  script.faults.hangUpAt = 5;
  Upgrade(script);
  EXPECT_EQ(cableWarnings_, 1);
  EXPECT_TRUE(atLog_.Has("Connection Cable is deleted\r\n"));
}

// ---------------------------------------------------------------- malformed frames

std::string Bytes(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// A complete answer with an empty body. Tests pass another code or segment to make an answer that
// is well formed but wrong in content.
std::string WriteResponse(std::uint16_t seg, std::uint8_t rc = RC_OK) {
  return Bytes(BuildFrame(kCmdWriteResponse, rc, seg, 0, {}));
}

// A header announcing `body` bytes followed by `present` of them (header CRC right).
std::string Claiming(std::uint8_t cmd, std::uint32_t body, std::size_t present) {
  const auto head = EncodeHeader(MakeHeader(cmd, RC_OK, 0, body, body));
  return std::string(head.begin(), head.end()) + std::string(present, '\x11');
}

struct MalformedCase {
  const char* name;
  int response;  // which response is replaced (1 = setup, 2 = segment 0, ...)
  std::string bytes;
  msg::LPARAM endText;
};

class MalformedFrameTest : public DownloadTest, public ::testing::WithParamInterface<MalformedCase> {};

// Only the chosen response is replaced, so a retry gets a proper answer. Checking the stored bytes
// as well as the end text catches a bad frame that was taken as an acknowledgement and made the
// engine skip or repeat data.
TEST_P(MalformedFrameTest, NeverCrashesOrHangs) {
  PhoneScript script = Script();
  script.replaceResponse[GetParam().response] = GetParam().bytes;
  Upgrade(script);
  EXPECT_EQ(EndText(), GetParam().endText);
  EXPECT_FALSE(loop_.NextTimerDue().has_value());
  if (GetParam().endText == text::kUpgradeComplete) {
    EXPECT_EQ(Downloaded(), Expected(kBootloaderAreaSize));
  }
}

// Both helpers take the frame by value and return a changed copy. In WithByte, at() throws on an
// offset past the end instead of writing outside the frame.
std::string Truncated(std::string frame, std::size_t length) { return frame.substr(0, length); }
std::string WithByte(std::string frame, std::size_t at, char value) {
  frame.at(at) = value;
  return frame;
}

// Response 2 answers segment 0 and 3 answers segment 1, so StaleDuplicate delivers the previous
// acknowledgement just ahead of the right one. The string that begins with a zero byte needs its
// explicit length of 3, or it would come out empty. SegErrorBeyondTheImage asks for segment 40 of
// an image with ten and is the one case that must fail.
INSTANTIATE_TEST_SUITE_P(
    Frames, MalformedFrameTest,
    ::testing::Values(
        MalformedCase{"HeaderOnly", 2, Truncated(WriteResponse(0), 10), text::kUpgradeComplete},
        MalformedCase{"BodyMissing", 1, Claiming(kCmdSetupResponse, 111, 20), text::kUpgradeComplete},
        MalformedCase{"HugeBodyLength", 2, Claiming(kCmdWriteResponse, 0x7FFFFFFF, 4), text::kUpgradeComplete},
        MalformedCase{"OversizedRingLength", 2, Claiming(kCmdWriteResponse, 299990, 100), text::kUpgradeComplete},
        MalformedCase{"ShortBodyLength", 1, Claiming(kCmdSetupResponse, 5, 111), text::kUpgradeComplete},
        MalformedCase{"SetupBodyTooShort", 1,
                      Bytes(BuildFrame(kCmdSetupResponse, RC_OK, 0, 40, std::vector<std::uint8_t>(40, 1))),
                      text::kUpgradeComplete},
        MalformedCase{"BadSetupBodyCrc", 1,
                      Bytes(BuildFrame(kCmdSetupResponse, RC_OK, 0, 111, std::vector<std::uint8_t>(111, 1))),
                      text::kUpgradeComplete},
        MalformedCase{"MissingEtx", 3, WithByte(WriteResponse(1), 19, 0), text::kUpgradeComplete},
        MalformedCase{"BadHeaderCrc", 3, WithByte(WriteResponse(1), 15, 0), text::kUpgradeComplete},
        MalformedCase{"BytesBetweenFrames", 3,
                      "\x96\x01junk\x82\x96" + WriteResponse(1) + std::string("\x00\x96\x96", 3),
                      text::kUpgradeComplete},
        MalformedCase{"StaleDuplicate", 3, WriteResponse(0) + WriteResponse(1), text::kUpgradeComplete},
        MalformedCase{"OwnRequestEchoed", 2, Bytes(BuildFrame(kCmdWrite, PACKET_CMD_REQ, 0, 0, {})),
                      text::kUpgradeComplete},
        MalformedCase{"UnknownLetter", 2, Bytes(BuildFrame('x', RC_OK, 0, 0, {})), text::kUpgradeComplete},
        MalformedCase{"FinishWithEraseError", 12, Bytes(BuildFrame(kCmdFinishResponse, RC_FLASH_ERASE_ERROR, 0, 0, {})),
                      text::kUpgradeComplete},
        MalformedCase{"StrangeCode", 2, WriteResponse(0, 0xB5), text::kUpgradeComplete},
        MalformedCase{"SegErrorBeyondTheImage", 2, WriteResponse(40, RC_SEG_ERROR), text::kUpgradeFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, FinishWithEraseErrorIsRefusedAsACommandError) {
  PhoneScript script = Script();
  // Twelve is the finish answer: one setup and ten segments come before it. The repeated finish
  // request gets response 13, which is not replaced, hence the two finish requests and the
  // successful end.
  script.replaceResponse[12] = Bytes(BuildFrame(kCmdFinishResponse, RC_FLASH_ERASE_ERROR, 0, 0, {}));
  Upgrade(script);
  EXPECT_TRUE(atLog_.Has("Reason = RC_FLASH_ERASE_ERROR received !!!\r\n"));
  const auto requests = Requests();
  EXPECT_EQ(requests.back().cmd, kCmdFinish);
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](auto& h) { return h.cmd == kCmdFinish; }), 2);
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
}

TEST_F(DownloadTest, GarbageForEveryResponseEndsWith146) {
  PhoneScript script = Script();
  // Six bad answers use up the first setup request and its five repeats. A seventh answer would be
  // genuine, so the run fails only if the engine gives up in time.
  for (int i = 1; i <= 6; ++i) script.replaceResponse[i] = "\x96\x96\x82garbage";
  Upgrade(script);
  EXPECT_EQ(EndText(), text::kUpgradeFailed);
  ExpectIdle();
}

TEST_F(DownloadTest, DumpFilesHoldEachSegmentInDevelopmentMode) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("zr_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  // The dump files land in the current directory. That is a setting of the whole process, so it is
  // put back right after the upgrade, before the folder is listed and removed.
  std::filesystem::current_path(folder);
  Post(WM_USER_DEV_MODE, 0, kDevModeOn);
  Post(WM_USER_AT_LOG_CTRL, 0, kAtLogToggleDump);
  Upgrade(Script());
  std::filesystem::current_path(previous);
  std::size_t comp = 0, raw = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find("_comp_ReceivedData_") != std::string::npos) ++comp;
    if (name.find("_raw_ReceivedData__") != std::string::npos) {
      ++raw;
      // Segment 9 is the last one and is 100 bytes short of a full segment, so its raw dump must
      // have the short length and no padding.
      if (name.starts_with("0009_")) {
        EXPECT_EQ(entry.file_size(), kSegmentSize - 100);
      }
    }
  }
  std::filesystem::remove_all(folder);
  EXPECT_EQ(comp, kStackSegments);
  EXPECT_EQ(raw, kStackSegments);
  EXPECT_EQ(EndText(), text::kUpgradeComplete);
}

}  // namespace
}  // namespace zr::upgrader::testing
