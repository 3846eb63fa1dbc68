// main() of the test suites that need a QApplication. Listing the tests (as
// the build does to register them) needs no display and starts no Qt.
//
// Qt reports misuse across threads (a widget made or reparented on another
// thread, a timer started from the wrong thread) only as a warning on stderr
// and then goes on in undefined behaviour. Every such warning fails the test
// that caused it, and the run as a whole when it comes outside any test.
#include <QApplication>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

// Texts of Qt's warnings about objects used on the wrong thread or given a
// parent they cannot have. Matched as substrings of the message.
constexpr const char* kThreadAndObjectWarnings[] = {
    "thread",  // "... in a different thread", "Widgets must be created in the GUI thread", ...
    "Cannot set parent",
    "Cannot create children",
    "Timers cannot",
    "QBasicTimer",
    "QSocketNotifier",
    "QObject::",
    "QWidget::",
};

std::atomic<bool> g_warningOutsideTest{false};
QtMessageHandler g_previousHandler = nullptr;

bool IsThreadOrObjectWarning(QtMsgType type, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return false;
  for (const char* pattern : kThreadAndObjectWarnings)
    if (text.contains(QLatin1String(pattern), Qt::CaseInsensitive)) return true;
  return false;
}

void FailOnThreadWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_previousHandler) g_previousHandler(type, context, text);
  if (!IsThreadOrObjectWarning(type, text)) return;
  if (testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
    ADD_FAILURE() << "Qt warned: " << text.toStdString();
  } else {
    std::fprintf(stderr, "Qt warned outside a test: %s\n", text.toUtf8().constData());
    g_warningOutsideTest = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Runnable by hand as well as by ctest, which names the platform itself.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  g_previousHandler = qInstallMessageHandler(FailOnThreadWarnings);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (g_warningOutsideTest) return 1;
  return result;
}
