// The cable-lost warning box of the serial port, shown on a thread of its
// own so the engine never waits for the user.

#include "upgrader/device/Com.h"

#include "platform/codepage/CodePage.h"

#include <cstdio>
#include <mutex>
#include <thread>

namespace zr::upgrader {
namespace {

std::mutex& BoxMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageBoxFunction& BoxFunction() {
  static MessageBoxFunction box;
  return box;
}

void PrintBox(const std::u16string& text, const std::u16string& caption) {
  std::fprintf(stderr, "%s: %s\n", platform::Utf16ToUtf8(caption).c_str(), platform::Utf16ToUtf8(text).c_str());
}

}  // namespace

void SetMessageBoxFunction(MessageBoxFunction box) {
  std::lock_guard lock(BoxMutex());
  BoxFunction() = std::move(box);
}

void ShowCableLostWarning() {
  MessageBoxFunction box;
  {
    std::lock_guard lock(BoxMutex());
    box = BoxFunction();
  }
  if (!box) box = &PrintBox;
  try {
    std::thread([box = std::move(box)] {
      box(u"Cable connection lost!\n Turn off and on modem and Retry again", u"Warning");
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the box: the run ends anyway, only the warning is lost.
  }
}

}  // namespace zr::upgrader
