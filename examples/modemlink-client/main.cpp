// modemlink-client: a program outside this project that uses libModemLink.
// It opens the phone's port, asks for the phone's software version and its
// address book, and prints the replies. It needs the installed library, its
// header and its pkg-config file only (package libmodemlink-dev):
//
//   g++ main.cpp $(pkg-config --cflags --libs modemlink) -o modemlink-client
//   ./modemlink-client ttyUSB0
//
// The port is named as the library takes it: "ttyUSB0" becomes the device
// path "\\.\ttyUSB0", that is /dev/ttyUSB0 (or the file in the folder that
// ZR_DEVICE_DIR names, where the simulator zr-phonesim puts its ports).
//
// Exit status: 0 when the version and the whole address book came, 1 when
// the port did not open, 2 when the phone refused or stopped answering.
#include <modemlink/ModemLink.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The channel's texts carry one byte of the line per character; the
// phone's replies are ASCII, names inside them hex text.
std::string Printable(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {  // U+0080..U+00FF as UTF-8
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

class PhoneReport final : public IModemLinkNotify {
 public:
  PhoneReport() : link_(this) {}

  // Asks both questions and prints the answers as they come.
  int Run(const std::string& port) {
    if (!link_.OpenPort(u"\\\\.\\" + std::u16string(port.begin(), port.end()))) {
      std::fprintf(stderr, "modemlink-client: cannot open port %s (error %u)\n", port.c_str(),
                   static_cast<unsigned>(link_.GetLastOpenError()));
      return 1;
    }
    link_.SendExecutionSysVer();
    link_.SendExecutionMmi(MMI_AB_DOWN, u"");
    // The replies are handed to OnAtResponse here, on this thread. A phone
    // that stays silent this long has stopped sending its list.
    constexpr std::uint32_t kSilenceMs = 5000;
    while (state_ != State::Done && state_ != State::Failed) {
      if (link_.DispatchNotifications(kSilenceMs) == 0) Fail("the phone stopped answering");
    }
    link_.ClosePort();
    if (state_ == State::Failed) return 2;
    std::printf("contacts: %u\n", contacts_);
    if (announced_ != contacts_) {
      std::fprintf(stderr, "modemlink-client: the phone announced %u contacts\n", announced_);
      return 2;
    }
    return 0;
  }

 private:
  enum class State { AwaitVersion, AwaitBook, ReadingBook, Done, Failed };

  void OnAtResponse(std::int32_t kind, std::int32_t result) override {
    if (state_ == State::Done || state_ == State::Failed) return;
    switch (kind) {
      case EXECUTION_AT_SYSVER:
        if (result != RESULT_SYSVER) return Fail("the phone refused the version request");
        std::printf("version: %s\n", Printable(link_.GetSYSVer()).c_str());
        state_ = State::AwaitBook;
        break;
      case EXECUTION_AT_MMI_AB_DOWN: TakeBookLine(link_.GetAddrBookData()); break;
      case AT_RESPONSE_TIMEOUT:
        Fail(state_ == State::AwaitVersion ? "no answer to the version request" : "no answer to the book request");
        break;
      default:  // nothing else was asked
        break;
    }
  }

  // The list comes as "start-c,N", N contact lines and "end-c".
  void TakeBookLine(const std::u16string& line) {
    if (line.rfind(u"start-c,", 0) == 0) {
      announced_ = static_cast<unsigned>(std::strtoul(Printable(line.substr(8)).c_str(), nullptr, 10));
      state_ = State::ReadingBook;
    } else if (line.rfind(u"end-c", 0) == 0) {
      state_ = State::Done;
    } else if (state_ == State::ReadingBook) {
      std::printf("contact %u: %s\n", ++contacts_, Printable(line).c_str());
    }
  }

  void Fail(const char* why) {
    std::fprintf(stderr, "modemlink-client: %s\n", why);
    state_ = State::Failed;
  }

  State state_ = State::AwaitVersion;
  unsigned announced_ = 0;
  unsigned contacts_ = 0;
  CModemLink link_;  // last: it is gone before the rest of the listener
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: modemlink-client PORT   (for example ttyUSB0)\n");
    return 1;
  }
  PhoneReport report;
  return report.Run(argv[1]);
}
