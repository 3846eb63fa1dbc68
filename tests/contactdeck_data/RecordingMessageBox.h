/*
 * Records each message box in call order and answers OK at once; texts[i] and types[i] belong to
 * the same call.
 */
#pragma once

#include "contactdeck/base/MessageBoxUi.h"

#include <string>
#include <vector>

namespace zr::contactdeck::testfiles {

class RecordingMessageBox : public MessageBoxUi {
 public:
  int Show(const std::u16string& text, int type) override {
    texts.push_back(text);
    types.push_back(type);
    return kMessageBoxResultOk;
  }
  std::vector<std::u16string> texts;
  std::vector<int> types;
};

}  // namespace zr::contactdeck::testfiles
