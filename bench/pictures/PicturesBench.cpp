// What drawing the pictures costs when a window opens: the upgrader's dialog
// renders its background and twelve button faces once at start-up, the
// editor its icons and the message box backdrop. Goal: the upgrader's whole
// set well under 100 ms at a HiDPI ratio of 2, so start-up does not lag.

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "contactdeck/shell/pictures/EditorPictures.h"
#include "upgrader/ui/pictures/UpgraderPictures.h"

namespace {

void NeedApplication() {
  static int argc = 1;
  static char name[] = "bench_pictures";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

void BM_Bitmap147(benchmark::State& state) {
  NeedApplication();
  const qreal dpr = state.range(0) / 100.0;
  for (auto _ : state) benchmark::DoNotOptimize(zr::upgrader::Bitmap147(dpr));
}
BENCHMARK(BM_Bitmap147)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_TwelveButtonFaces(benchmark::State& state) {
  NeedApplication();
  const qreal dpr = state.range(0) / 100.0;
  const QStringList names = zr::upgrader::ButtonBitmapNames();
  for (auto _ : state) {
    for (const QString& name : names) benchmark::DoNotOptimize(zr::upgrader::ButtonBitmap(name, dpr));
  }
}
BENCHMARK(BM_TwelveButtonFaces)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// A fresh icon each time: the sizes a window manager takes for the title bar
// and the task switcher.
void BM_Icon152WindowSizes(benchmark::State& state) {
  NeedApplication();
  for (auto _ : state) {
    const QIcon icon = zr::upgrader::Icon152();
    for (int side : {16, 32, 48, 64}) benchmark::DoNotOptimize(icon.pixmap(QSize(side, side)));
  }
}
BENCHMARK(BM_Icon152WindowSizes)->Unit(benchmark::kMillisecond);

void BM_EditorButtonIcons(benchmark::State& state) {
  NeedApplication();
  using namespace zr::contactdeck;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EditorIconPixmap(kIconSave, kButtonIconSide));
    benchmark::DoNotOptimize(EditorIconPixmap(kIconOverwrite, kButtonIconSide));
  }
}
BENCHMARK(BM_EditorButtonIcons)->Unit(benchmark::kMillisecond);

}  // namespace
