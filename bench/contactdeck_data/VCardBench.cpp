// Reading a full address book exported from a smartphone: 255 cards, each
// with a photo (about 16 KiB of base64, folded as iOS writes it), 2.1
// quoted-printable names on every fifth card. Goal: well under a second
// for the whole file, read and mapped to the phone's records.
#include "contactdeck/data/PhoneContact.h"
#include "contactdeck/data/VCardFile.h"
#include "contactdeck/data/VCardReader.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace zr::contactdeck;

std::string PhotoLines(int seed) {
  static constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
  std::size_t column = photo.size();
  for (int i = 0; i < 16 * 1024; ++i) {
    if (column == 75) {
      photo += "\r\n ";
      column = 1;
    }
    photo += kBase64[(i * 7 + seed) % 64];
    ++column;
  }
  return photo + "\r\n";
}

std::string BookWithPhotos() {
  std::string file;
  for (int i = 0; i < 255; ++i) {
    const std::string n = std::to_string(i);
    if (i % 5 == 0) {
      file +=
          "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=B1=B1=E7=94=B0;=E5=A4=AA=\r\n"
          "=E9=83=8E" +
          n + ";;;\r\nTEL;CELL;PREF:090-1234-" + n + "\r\nTEL;HOME:03-1234-" + n + "\r\n";
      file += "PHOTO;ENCODING=BASE64;JPEG:" + PhotoLines(i).substr(27) + "\r\nEND:VCARD\r\n";
      continue;
    }
    file += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Appleseed;Johnny " + n + ";;;\r\nFN:Johnny Appleseed " + n +
            "\r\nitem1.EMAIL;type=INTERNET;type=pref:johnny" + n +
            "@mac.com\r\n"
            "TEL;type=CELL;type=VOICE;type=pref:(408) 555-" +
            n + "\r\nitem2.TEL:+1 (408) 555-01" + n + "\r\nitem2.X-ABLabel:_$!<Other>!$_\r\n" + PhotoLines(i) +
            "END:VCARD\r\n";
  }
  return file;
}

void BM_ReadFullBookWithPhotos(benchmark::State& state) {
  const std::string file = BookWithPhotos();
  for (auto _ : state) {
    const VCardLoad load = VCardRecordsOf(file, 65001);
    if (load.code != 0 || load.records.size() != 255) state.SkipWithError("the book did not read");
    benchmark::DoNotOptimize(load.records.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
  state.counters["file_MiB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ReadFullBookWithPhotos)->Unit(benchmark::kMillisecond);

}  // namespace
