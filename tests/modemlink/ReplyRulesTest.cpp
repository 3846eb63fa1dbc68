// Every received line is judged by the command written last.
#include "ChannelFixture.h"

namespace zr::test {
namespace {

// One row of the table: a command, the lines the phone sends after it, and the exact posts and
// stored texts that must result.
struct RuleCase {
  const char* name;
  // Queues what the case needs before the key is set (the network-feedback
  // flag is switched on only by queuing "AT+PWR=0" or "AT+SYSBoot"; the key
  // written here is the same, so the sender's own write does not change it).
  std::function<void(CModemLink&)> arm;
  std::u16string command;  // sets the key
  // Without line ends; the test adds CR LF to each.
  std::vector<std::string> lines;
  std::vector<Response> posts;
  // Matches the text the test puts in the slot beforehand, so a row that leaves this default
  // asserts that no reply overwrote the slot.
  std::u16string ggmr = u"(unset)";
  std::u16string sysVer = u"(unset)";
};

void Nothing(CModemLink&) {}
void NetworkOff(CModemLink& l) { l.SendSetNetworkOff(); }
void SysBoot(CModemLink& l) { l.SendExecutionSysBoot(); }
// The order matters: queuing the command switches the feedback flag on, so clearing it first would
// leave the replies audible.
void NetworkOffThenSilenced(CModemLink& l) {
  l.SendSetNetworkOff();
  l.SetNetworkFeedbackFlag(0);
}

// Without a rule, a line still posts the pair 0, 0; an empty posts list means true silence. The
// detach lines after "AT+PWR=0" are silent, so three lines give one post there, while "AT+SYSBoot"
// reports "+CGEV: X" as an error. Each "+GGMR: " is cut out, turning "+GGMR: A+GGMR: B" into "AB",
// but a GGMR line containing OK, such as "+GGMR: OK1", posts RESULT_OK and stores nothing.
// Position in the command does not choose the key: "AT+SYSVer;AT+GGMR" is judged as GGMR.
const RuleCase kRuleCases[] = {
    {"GgmrVersionStored",
     Nothing,
     u"AT+GGMR\r",
     {"+GGMR: ZRM_1.0", "OK"},
     {{EXECUTION_AT_GGMR, RESULT_GGMR}, {EXECUTION_AT_GGMR, RESULT_OK}},
     u"ZRM_1.0"},
    {"GgmrEveryPrefixRemoved", Nothing, u"AT+GGMR\r", {"+GGMR: A+GGMR: B"}, {{EXECUTION_AT_GGMR, RESULT_GGMR}}, u"AB"},
    {"GgmrLineWithOkIsOk", Nothing, u"AT+GGMR\r", {"+GGMR: OK1"}, {{EXECUTION_AT_GGMR, RESULT_OK}}},
    {"GgmrError", Nothing, u"AT+GGMR\r", {"+CME ERROR: 4"}, {{EXECUTION_AT_GGMR, RESULT_ERROR}}},
    {"SysVerStored",
     Nothing,
     u"AT+SYSVer\r",
     {"OK+SYSVer:ZRM_v1.2.4_JP_KQ 2024/01/10"},
     {{EXECUTION_AT_SYSVER, RESULT_SYSVER}},
     u"(unset)",
     u"ZRM_v1.2.4_JP_KQ 2024/01/10"},
    {"SysVerPlainOkStoredAsOk",
     Nothing,
     u"AT+SYSVer\r",
     {"OK"},
     {{EXECUTION_AT_SYSVER, RESULT_SYSVER}},
     u"(unset)",
     u"OK"},
    {"SysVerErrorKeepsText", Nothing, u"AT+SYSVer\r", {"ERROR"}, {{EXECUTION_AT_SYSVER, RESULT_ERROR}}},
    {"ContactDownloadEveryLineIsData",
     Nothing,
     u"AT+MMI=\"CONTACT_LIST_DOWN\"\r\"\r",
     {"start-c,1", "\"0041\",\"\",2,0312345678,,,,,,,1", "end-c", "ERROR"},
     {{15, 13}, {15, 13}, {15, 13}, {15, 13}}},
    {"ContactUploadAck", Nothing, u"AT+MMI=\"C_UP,1,\"0041\"\r\"\r", {"ACK"}, {{EXECUTION_AT_MMI_AB_UP, RESULT_OK}}},
    {"ContactUploadNoAck",
     Nothing,
     u"AT+MMI=\"C_UP,1\r\"\r",
     {"NAK", "OK"},
     {{EXECUTION_AT_MMI_AB_UP, RESULT_ERROR}, {EXECUTION_AT_MMI_AB_UP, RESULT_ERROR}}},
    {"GroupDownloadEveryLineIsData",
     Nothing,
     u"AT+MMI=\"CONTACT_G_DOWN\"\r\"\r",
     {"start-g", "\"0041\",0", "end-g"},
     {{17, 15}, {17, 15}, {17, 15}}},
    {"GroupUploadAck", Nothing, u"AT+MMI=\"G_UP,0,\"0041\",0\r\"\r", {"ACK"}, {{EXECUTION_AT_MMI_GP_UP, RESULT_OK}}},
    {"GroupUploadNoAck", Nothing, u"AT+MMI=\"G_UP,end-g,\r\"\r", {"ERROR"}, {{EXECUTION_AT_MMI_GP_UP, RESULT_ERROR}}},
    {"NetworkOffReportsSilentThenOk",
     NetworkOff,
     u"AT+PWR=0\r",
     {"+CGEV: ME DETACH", "+CGEV: NW DETACH", "OK"},
     {{SET_NETWORK_OFF, RESULT_OK}}},
    {"NetworkOffError", NetworkOff, u"AT+PWR=0\r", {"ERROR"}, {{SET_NETWORK_OFF, RESULT_ERROR}}},
    {"NetworkOffOtherLineIsError", NetworkOff, u"AT+PWR=0\r", {"BUSY"}, {{SET_NETWORK_OFF, RESULT_ERROR}}},
    {"NetworkOffSilencedByFlag", NetworkOffThenSilenced, u"AT+PWR=0\r", {"OK", "ERROR"}, {}},
    {"NetworkOffFlagOffAfterConstruction", Nothing, u"AT+PWR=0\r", {"OK"}, {}},
    {"SysBootOk", SysBoot, u"AT+SYSBoot\r", {"OK"}, {{EXECUTION_AT_SYSBOOT, RESULT_OK}}},
    {"SysBootNotOkIsError",
     SysBoot,
     u"AT+SYSBoot\r",
     {"ERROR", "+CGEV: X"},
     {{EXECUTION_AT_SYSBOOT, RESULT_ERROR}, {EXECUTION_AT_SYSBOOT, RESULT_ERROR}}},
    {"SysBootFlagOffAfterConstruction", Nothing, u"AT+SYSBoot\r", {"OK"}, {}},
    {"CopsHasNoRule", Nothing, u"AT+COPS=0\r", {"OK", "ERROR"}, {{0, 0}, {0, 0}}},
    {"ImeiIsNotStored", Nothing, u"AT+KGSN=0\r", {"354000000000001", "OK"}, {{0, 0}, {0, 0}}},
    {"ResetHasNoRule", Nothing, u"AT+SYSReset\r\r\"\r", {"OK"}, {{0, 0}}},
    {"UnknownCommandHasNoRule", Nothing, u"AT+XYZ\r", {"OK"}, {{0, 0}}},
    {"EmptyKeyHasNoRule", Nothing, u"\r", {"RING"}, {{0, 0}}},
    // The key is the first text of the ordered list found in the command.
    {"KeyOrderGgmrBeforeSysVer", Nothing, u"AT+SYSVer;AT+GGMR\r", {"V2"}, {{EXECUTION_AT_GGMR, RESULT_GGMR}}, u"V2"},
    {"KeyOrderAte0First", Nothing, u"ATE0;AT+GGMR\r", {"V2"}, {{0, 0}}},
    {"KeyOrderUploadBeforeNetworkOff",
     Nothing,
     u"AT+MMI=\"C_UP,AT+PWR=0\r\"\r",
     {"ACK"},
     {{EXECUTION_AT_MMI_AB_UP, RESULT_OK}}},
    {"KeyIsCaseSensitive", Nothing, u"at+ggmr\r", {"V2"}, {{0, 0}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Adds only the parameter interface, since ChannelTest already brings the test base class and
// TestWithParam would bring a second one.
class ReplyRules : public ChannelTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ReplyRules, PostAndStore) {
  const RuleCase& c = GetParam();
  link->SetSYSVer(u"(unset)");
  // The GGMR slot is set only by a reply.
  link->SendDataToModem(u"AT+GGMR\r");
  // With the prefix removed this stores "(unset)", the same text the SYSVer slot was given through
  // its setter.
  Receive("+GGMR: (unset)\r\n");
  // Storing the placeholder posted a pair of its own, which must not count among the posts of the
  // case.
  ClearResponses();
  c.arm(*link);

  // Replaces the GGMR key left by the preparation above; without this the lines of each row would
  // be judged as GGMR replies.
  link->SendDataToModem(c.command);
  for (const auto& l : c.lines) Receive(l + "\r\n");
  // Compares the whole list in order, so an extra, missing or swapped post fails the case.
  EXPECT_EQ(Responses(), c.posts);
  EXPECT_EQ(link->GetGgmr(), c.ggmr);
  EXPECT_EQ(link->GetSYSVer(), c.sysVer);
  // Holds for every row: even the digits received after "AT+KGSN=0" leave this slot empty.
  EXPECT_EQ(link->GetImei(), u"");
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ReplyRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Group and contact downloads share one list. Two group lines are waiting when the contact
// download is requested, and nothing is received afterwards, so an empty result shows that the
// request itself discarded them; otherwise the getter would return "start-g". This keeps leftovers
// of one download out of the next.
TEST_F(ChannelTest, DownloadCommandEmptiesTheListBeforeQueuing) {
  link->SendDataToModem(u"AT+MMI=\"CONTACT_G_DOWN\"\r\"\r");
  Receive("start-g\r\nold\r\n");
  link->SendExecutionMmi(MMI_AB_DOWN, u"");
  EXPECT_EQ(link->GetAddrBookData(), u"");
}

// Both getters remove the front of the same list, so alternating them still yields one, two,
// three. The fourth call finds the list empty and returns an empty text instead of blocking. As
// empty received lines are dropped before they get here, a reading loop can take an empty text as
// the end of what has arrived.
TEST_F(ChannelTest, DataLinesComeOutOldestFirstThroughEitherGetter) {
  link->SendDataToModem(u"AT+MMI=\"CONTACT_G_DOWN\"\r\"\r");
  Receive("one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(link->GetPhoneData(), u"one");
  EXPECT_EQ(link->GetAddrBookData(), u"two");
  EXPECT_EQ(link->GetPhoneData(), u"three");
  EXPECT_EQ(link->GetPhoneData(), u"");
}

// The slots are plain storage here: no command is written and no line received, so the values come
// from the setters alone.
TEST_F(ChannelTest, SlotsSetAndCleared) {
  link->SetImei(u"354");
  link->SetSYSVer(u"v");
  EXPECT_EQ(link->GetImei(), u"354");
  EXPECT_EQ(link->GetSYSVer(), u"v");
  link->ClearImei();
  link->ClearSYSVer();
  // No reply has filled this slot in the test, so this checks that clearing an empty slot is
  // harmless.
  link->ClearGgmr();
  EXPECT_EQ(link->GetImei(), u"");
  EXPECT_EQ(link->GetSYSVer(), u"");
  EXPECT_EQ(link->GetGgmr(), u"");
}

}  // namespace
}  // namespace zr::test
