#include "contactdeck/base/MessageBoxUi.h"

#include "platform/codepage/CodePage.h"

#include <cstdio>

namespace zr::contactdeck {

int ConsoleMessageBox::Show(const std::u16string& text, int /*type*/) {
  const std::string utf8 = platform::Utf16ToUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return kMessageBoxResultOk;
}

}  // namespace zr::contactdeck
