/*
 * Offers the sorted port names in a frameless dialog and copies the chosen texts into members on
 * OK. The name vector and the port list are filled in the same order, so an index found in one
 * selects the same entry in the other. PortName() and BaudText() stay empty until accept() has run
 * with a port selected, and Cancel leaves them as they were.
 */
#include "upgrader/ui/AdmComSetup.h"

#include "upgrader/device/PortDiscovery.h"
#include "upgrader/ui/PortNameOrder.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zr::upgrader {

namespace {

// The dialog reads the map quietly: its lines are not the engine's log.
class QuietSink final : public ILogSink {
 public:
  void Log(const LogLine&) override {}
};

// The length is passed along because a view need not end in a null character.
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

QPushButton* Button(const char* id, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(id);
  return button;
}

// The dialog's size: 140 x 60 dialog units of the system font.
constexpr QSize kDialogSize(210, 98);

}  // namespace

CAdmComSetup::CAdmComSetup(std::vector<std::u16string> portNames, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      ports_(new QComboBox(this)),
      bauds_(new QComboBox(this)),
      portNames_(std::move(portNames)) {
  setObjectName("129");
  SortPortNames(portNames_);
  ports_->setObjectName("1001");
  for (const auto& name : portNames_) ports_->addItem(Q(name));
  bauds_->setObjectName("1002");
  for (const auto& baud : BaudTexts()) bauds_->addItem(Q(baud));

  // Without a caption the dialog still needs an edge on the desktop.
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* fields = new QGridLayout;
  auto* baudLabel = new QLabel("Baud", panel);
  fields->addWidget(new QLabel("Port", panel), 0, 0);
  fields->addWidget(ports_, 0, 1);
  fields->addWidget(baudLabel, 1, 0);
  fields->addWidget(bauds_, 1, 1);
  fields->setColumnStretch(1, 1);
  // The baud row is hidden, not left out: accept() still reads its current entry, so the caller
  // gets the rate last set through SetCurrent().
  baudLabel->hide();
  bauds_->hide();

  auto* ok = Button("1", QString::fromUtf8("확인"), panel);
  auto* cancel = Button("2", QString::fromUtf8("취소"), panel);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Without a port there is nothing to choose: only Cancel closes.
  ok->setEnabled(!portNames_.empty());
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* column = new QVBoxLayout(panel);
  // Adding the grid to the panel's column also makes the panel the parent of both lists, which
  // were created under the dialog.
  column->addLayout(fields);
  column->addStretch();
  column->addLayout(buttons);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);

  // Takes the larger value in each direction: a hint of 180 x 120 gives 210 x 120, so larger fonts
  // do not clip the contents.
  setFixedSize(kDialogSize.expandedTo(sizeHint()));
  // The empty baud text matches no entry, which selects 115200 until the caller sets its own
  // choice.
  SetCurrent(u"", u"");
}

std::vector<std::u16string> CAdmComSetup::ReadPortNames(platform::IRegistry& registry) {
  QuietSink quiet;
  return ReadSerialCommMap(registry, quiet);
}

const std::vector<std::u16string>& CAdmComSetup::BaudTexts() {
  static const std::vector<std::u16string> texts{u"115200", u"460800"};
  return texts;
}

// When no port index is found the port list keeps its selection, while an unknown baud text falls
// back to entry 0. For "460800" the distance from begin() is 1, the second entry.
void CAdmComSetup::SetCurrent(std::u16string_view portName, std::u16string_view baudText) {
  if (const auto index = PortIndexOf(portNames_, portName)) ports_->setCurrentIndex(static_cast<int>(*index));
  const auto& bauds = BaudTexts();
  const auto baud = std::find(bauds.begin(), bauds.end(), baudText);
  bauds_->setCurrentIndex(baud == bauds.end() ? 0 : static_cast<int>(baud - bauds.begin()));
}

void CAdmComSetup::accept() {
  // Enter in an empty list is not an OK.
  if (ports_->currentIndex() < 0) return;
  // Copied before the base class closes the dialog, so both texts are ready when exec() returns.
  portName_ = ports_->currentText().toStdU16String();
  baudText_ = bauds_->currentText().toStdU16String();
  QDialog::accept();
}

}  // namespace zr::upgrader
