#pragma once
// Fakes for the engine's seams: a scripted serial port with phones behind
// some of its ports, an image, a profile and an AT log that record.

#include "upgrader/engine/EngineSeams.h"
#include "upgrader/engine/UpgradeWorker.h"

#include "platform/codepage/CodePage.h"
#include "platform/messages/MessageLoop.h"
#include "upgrader/device/ComRing.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zr::upgrader::testing {

// What answers behind one port name.
struct FakePhone {
  std::set<std::uint32_t> bauds = {115200, 460800};  // speeds it answers at
  std::string hwver = "SA0A1234567 V1.2.3";          // the text after "+HWVER: "
  bool silent = false;
  std::string rawHwverAnswer;  // when set: sent instead of "+HWVER: <hwver>\r\n"
};

inline FakePhone AtSpeeds(std::set<std::uint32_t> bauds) {
  FakePhone phone;
  phone.bauds = std::move(bauds);
  return phone;
}
inline FakePhone Answering(std::string rawHwverAnswer) {
  FakePhone phone;
  phone.rawHwverAnswer = std::move(rawHwverAnswer);
  return phone;
}

struct OpenCall {
  std::u16string port;
  std::uint32_t baud;
  bool operator==(const OpenCall&) const = default;
};

class FakeComPort : public IComPort {
 public:
  // Ports that exist; those with a phone answer as the phone does.
  std::set<std::u16string> existing;
  std::map<std::u16string, FakePhone> phones;
  std::uint32_t openError = 0;  // when nonzero every open fails with it
  bool closeFails = false;
  bool openCannotStart = false;  // Open returns false and reports nothing
  bool bufferChangedInFlight = false;

  // When set, every write goes to it instead of the phones above: a phone
  // of the test's own, which answers through Receive and Notify.
  std::function<void(const std::string&)> onWrite;

  std::vector<OpenCall> opens;
  std::vector<std::string> writes;
  std::vector<std::uint32_t> baudChanges;
  int closes = 0;
  int aborts = 0;
  int resets = 0;
  bool suspended = false;
  bool shutDown = false;

  void Reset() override {
    ++resets;
    rx_.clear();
    ring_.Reset();
    mode_ = 0;
  }
  void SetOwner(const msg::HWND& owner) override { owner_ = owner; }
  bool Open(const std::u16string& name, std::uint32_t baud, std::uint8_t, const std::u16string&, int) override {
    opens.push_back({name, baud});
    if (openCannotStart) return false;
    name_ = name;
    baud_ = baud;
    std::uint32_t error = openError;
    if (!error && !existing.count(name)) error = 2;
    if (!error) open_ = true;
    msg::PostMessage(owner_, WM_COM_NOTIFY, WM_PORT_OPEN_CONTROL, static_cast<msg::LPARAM>(error));
    return true;
  }
  bool Close() override {
    ++closes;
    if (closeFails) return false;
    open_ = false;
    inFlight_ = nullptr;  // closing ends the write
    rx_.clear();
    ring_.Reset();
    mode_ = 0;
    return true;
  }
  bool IsOpen() const override { return open_; }
  std::uint32_t Baud() const { return baud_; }
  bool Write(const std::uint8_t* data, std::size_t length) override {
    // The real port sends from the caller's buffer on a thread of its own
    // until the next write starts: the buffer must not change before then.
    if (inFlight_ && std::memcmp(inFlight_, writes.back().data(), writes.back().size()) != 0)
      bufferChangedInFlight = true;
    const std::string command(reinterpret_cast<const char*>(data), length);
    writes.push_back(command);
    inFlight_ = data;
    if (onWrite)
      onWrite(command);
    else
      Answer(command);
    return true;
  }
  void AbortWrite() override {
    ++aborts;
    inFlight_ = nullptr;  // returns once the write has ended
  }
  bool PortModifyBaudrate(std::uint32_t baud) override {
    baudChanges.push_back(baud);
    baud_ = baud;
    return true;
  }
  int ReadLine(std::uint8_t* destination) override {
    if (rx_.empty()) return 0;
    const std::size_t stop = rx_.find_first_of("\r\n");
    if (stop == std::string::npos) return -1;
    std::string line;
    for (std::size_t i = 0; i < stop; ++i)
      if (rx_[i] != 0) line += rx_[i];
    line += rx_[stop] == '\r' ? "\r\n" : "\n";
    rx_.erase(0, stop + 1);
    std::memcpy(destination, line.data(), line.size());
    destination[line.size()] = 0;
    return static_cast<int>(line.size());
  }
  // Frames are cut from the bytes as the serial port's own ring does.
  int ReadFrame(std::uint8_t* destination) override { return ring_.ReadFrame(destination); }
  void SetReceiveMode(int mode) override {
    mode_ = mode;
    if (mode_ == 1 && !rx_.empty()) {
      ring_.Append(reinterpret_cast<const unsigned char*>(rx_.data()), static_cast<int>(rx_.size()));
      rx_.clear();
    }
  }
  int ReceiveMode() const override { return mode_; }
  void SuspendReader() override { suspended = true; }
  void Shutdown() override {
    shutDown = true;
    inFlight_ = nullptr;
  }

  // Bytes arriving from the line.
  void Receive(const std::string& bytes) {
    if (mode_ == 1)
      ring_.Append(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    else
      rx_ += bytes;
    msg::PostMessage(owner_, WM_COM_NOTIFY, COM_RX_DATA, 0);
  }
  void Notify(msg::WPARAM code, msg::LPARAM value) { msg::PostMessage(owner_, WM_COM_NOTIFY, code, value); }

  std::size_t OpensOf(const std::u16string& name) const {
    return static_cast<std::size_t>(std::count_if(opens.begin(), opens.end(), [&](auto& o) { return o.port == name; }));
  }

 private:
  void Answer(const std::string& command) {
    if (!open_) return;
    const auto it = phones.find(name_);
    if (it == phones.end() || it->second.silent || !it->second.bauds.count(baud_)) return;
    const FakePhone& phone = it->second;
    if (command == "AT+CEXT=1\r" || command == "AT\r") {
      Receive("OK\r\n");
    } else if (command == "at+hwver\r") {
      Receive(phone.rawHwverAnswer.empty() ? "+HWVER: " + phone.hwver + "\r\n" : phone.rawHwverAnswer);
      Receive("OK\r\n");
    }
  }

  msg::HWND owner_;
  std::u16string name_;
  std::uint32_t baud_ = 0;
  bool open_ = false;
  const std::uint8_t* inFlight_ = nullptr;  // the buffer of the latest write
  ComRing ring_;
  int mode_ = 0;
  std::string rx_;
};

class FakeImage : public IImageSource {
 public:
  bool loadResult = true;
  // Non-zero: a refused load shows this text through the reporter's box
  // (re-enabling the dialog's buttons), as the real image check does.
  int refusalText = 0;
  std::uint64_t size = 1310720;
  bsp_info_s boot;
  stack_info_s stack;
  mmi_info_s mmi;
  std::string nv = "1.03";
  std::vector<std::uint8_t> data;  // the image bytes, when a test downloads them
  int loads = 0;
  ImageOptions lastOptions;
  int releases = 0;

  bool LoadImage(const ImageOptions& options, IImageReporter& reporter) override {
    lastOptions = options;
    ++loads;
    if (!loadResult && refusalText != 0) reporter.ButtonControl(refusalText);
    return loadResult;
  }
  bool TakeUp(std::shared_ptr<const PreparedImage> image) override {
    ++takenUp;
    return image != nullptr;
  }
  int takenUp = 0;
  void ReleaseImage() override { ++releases; }
  std::u16string Path() const override { return u"/tmp/image.stf"; }
  std::uint64_t FileSize() const override { return size; }
  const std::uint8_t* Data() const override { return data.empty() ? nullptr : data.data(); }
  std::uint64_t Size() const override { return size; }
  std::uint32_t Segments() const override { return static_cast<std::uint32_t>((size + 0xFFFF) / 0x10000); }
  const bsp_info_s& BootRecord() const override { return boot; }
  const stack_info_s& StackRecord() const override { return stack; }
  const mmi_info_s& MmiRecord() const override { return mmi; }
  std::string NvText() const override { return nv; }
};

class FakeSettings : public ISettingsStore {
 public:
  std::vector<std::pair<std::u16string, std::int32_t>> saved;
  void SavePort(const std::u16string& name, std::int32_t baud) override { saved.emplace_back(name, baud); }
};

struct LoggedLine {
  std::string text;  // UTF-8
  LogKind kind;
  COLORREF colour;
};

class FakeAtLog : public IAtLog {
 public:
  std::vector<LoggedLine> lines;
  bool visible = false;
  void Log(const LogLine& line) override { lines.push_back({line.text, line.kind, line.colour}); }
  void Show(bool v) override { visible = v; }

  bool Has(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.text == text; });
  }
  std::size_t Count(const std::string& text) const {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& l) { return l.text == text; }));
  }
  const LoggedLine* Find(const std::string& text) const {
    for (const auto& l : lines)
      if (l.text == text) return &l;
    return nullptr;
  }
};

// Seams for a test that does not look at them all: no candidate ports, and
// the warnings, boxes and port dialog do nothing.
inline EngineSeams QuietSeams(IComPort& port, IImageSource& image, ISettingsStore& settings, IAtLog& atLog) {
  EngineSeams seams;
  seams.port = &port;
  seams.image = &image;
  seams.settings = &settings;
  seams.atLog = &atLog;
  seams.searchPorts = [](const auto&) { return std::vector<port_info_s>{}; };
  seams.cableLostWarning = [] {};
  seams.messageBox = [](std::u16string_view) {};
  seams.portDialog = [](std::u16string_view, std::int32_t) { return std::optional<PortChoice>(); };
  return seams;
}

}  // namespace zr::upgrader::testing
