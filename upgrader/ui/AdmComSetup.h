#pragma once
// The port setup dialog: the user picks the phone's serial port (and, in
// the hidden list, the baud rate). Modal; after OK the caller reads
// PortName() and BaudText() (the caller turns the baud text into a number).

#include "platform/registry/Registry.h"

#include <QDialog>

#include <string>
#include <string_view>
#include <vector>

class QComboBox;

namespace zr::upgrader {

class CAdmComSetup : public QDialog {
 public:
  // `portNames`: the serial-port map's names in any order (see
  // ReadPortNames); they are listed sorted.
  explicit CAdmComSetup(std::vector<std::u16string> portNames, QWidget* parent = nullptr);

  // The names of the system's serial-port map.
  static std::vector<std::u16string> ReadPortNames(platform::IRegistry& registry);

  // Selects the entries equal to the current choice (the first ones when
  // nothing matches). Call before exec().
  void SetCurrent(std::u16string_view portName, std::u16string_view baudText);

  // The choice taken when the dialog closed with OK.
  const std::u16string& PortName() const { return portName_; }
  const std::u16string& BaudText() const { return baudText_; }

  // The baud rates offered, in list order.
  static const std::vector<std::u16string>& BaudTexts();

  void accept() override;

 private:
  QComboBox* ports_;
  QComboBox* bauds_;
  std::vector<std::u16string> portNames_;
  std::u16string portName_;
  std::u16string baudText_;
};

}  // namespace zr::upgrader
