// zr-mkimage: writes a synthetic firmware image, plain or zipped.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/mkimage/ImageMaker.h"
#include "tools/mkimage/ZipWriter.h"

namespace {

using zr::tool::ImageFill;

constexpr int kExitOk = 0;
// Returned when a file cannot be read or written; bad arguments, including strings that do not fit
// the image, give kExitUsage.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: zr-mkimage -o FILE [options]\n"
    "\n"
    "  -o, --output FILE     where to write the image (or the archive)\n"
    "  --size N              image size in bytes; suffix K or M for KiB/MiB (default 1M)\n"
    "  --fill KIND           compressible (default), random or zero\n"
    "  --seed N              seed of the random fill (default 1)\n"
    "  --content FILE        fill the image with FILE's bytes instead (repeatable: the\n"
    "                        files one after another, again from the first until full)\n"
    "  --boot TEXT           boot (BSP) version string at offset 85\n"
    "  --stack TEXT          stack version string, written after the scan tag\n"
    "  --mmi TEXT            MMI version string\n"
    "  --nv TEXT             NV version string\n"
    "  --stack-at N          offset of the scan tag (default 0x200)\n"
    "  --mmi-at N            offset of the MMI string (default 0x400)\n"
    "  --nv-at N             offset of the NV string (default 0x600)\n"
    "  --demo                boot, stack, MMI and NV strings of an acceptable image\n"
    "  --legacy VERSION      an image of the older ZR phone with this 13-byte version\n"
    "                        (e.g. ZR_1.23_R0_KQ): marker, version block, boot header\n"
    "  --zip NAME            write a zip archive holding the image as entry NAME\n"
    "                        (repeatable: the image under several names)\n"
    "  --add NAME=FILE       add FILE to the archive as entry NAME (repeatable)\n"
    "  --store               store zip entries instead of deflating them\n"
    "Strings are written as given, followed by a NUL.\n";

// Returns the exit code so that main can report a problem and leave in one statement. An empty
// problem prints the usage text alone.
int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "zr-mkimage: %s\n\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// "123", "0x1F0", "54M", "64K".
bool ParseSize(const std::string& text, std::size_t& value) {
  // strtoull accepts a minus sign and wraps the value, so "-1" would become a huge size.
  if (text.empty() || text[0] == '-') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an older error has to be
  // removed first.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix decide: 0x1F0 is hexadecimal, and a leading zero means octal, so 010 is
  // 8.
  const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str()) return false;
  unsigned long long scale = 1;
  // Whatever follows the digits must be exactly one known letter: "64K" leaves "K" and passes,
  // "64KB" is refused.
  const std::string suffix(end);
  if (suffix == "K" || suffix == "k") {
    scale = 1024;
  } else if (suffix == "M" || suffix == "m") {
    scale = 1024 * 1024;
  } else if (!suffix.empty()) {
    return false;
  }
  // Caps the result at 1 TiB. Dividing the cap instead of multiplying the number avoids overflow:
  // with M, up to 1048576 is accepted.
  if (number > (1ull << 40) / scale) return false;
  value = static_cast<std::size_t>(number * scale);
  return true;
}

// Replaces the previous contents of `bytes`. An empty file counts as success and leaves the vector
// empty.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments only fill these variables; nothing is built until the whole command line has been
  // read, so a bad argument leaves no output behind.
  zr::tool::ImageSpec spec;
  std::string output;
  std::string legacyVersion;  // set: an image of the older phone
  std::vector<std::string> zipNames;
  std::vector<std::pair<std::string, std::string>> extraEntries;
  bool store = false;

  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument and moves the loop past it, whatever it looks like, so a text
    // beginning with "-" is accepted as a value. When none is left, the index stays where it was.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // A missing number and a malformed one both give false, so the callers report them with the
    // same message.
    auto sizeValue = [&](std::size_t& out) {
      std::string text;
      return value(text) && ParseSize(text, out);
    };
    std::string text;
    // Asked for, the usage text goes to stdout with success; after a mistake it goes to stderr.
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(output)) return Usage("missing file after " + arg);
    } else if (arg == "--size") {
      if (!sizeValue(spec.size)) return Usage("bad --size");
    } else if (arg == "--fill") {
      if (!value(text)) return Usage("missing kind after --fill");
      if (text == "random") {
        spec.fill = ImageFill::Random;
      } else if (text == "compressible") {
        spec.fill = ImageFill::Compressible;
      } else if (text == "zero") {
        spec.fill = ImageFill::Zero;
      } else {
        return Usage("unknown fill '" + text + "'");
      }
    } else if (arg == "--content") {
      if (!value(text) || text.empty()) return Usage("missing file after --content");
      // The last of --content and --fill decides the filler. A later --fill leaves the file list
      // in place but unused.
      spec.fill = ImageFill::Files;
      spec.contentFiles.push_back(text);
    } else if (arg == "--seed") {
      std::size_t seed = 0;
      // Shares the size parser, so suffixes work here too: "2K" is seed 2048.
      if (!sizeValue(seed)) return Usage("bad --seed");
      spec.seed = seed;
    } else if (arg == "--boot" || arg == "--stack" || arg == "--mmi" || arg == "--nv") {
      if (!value(text)) return Usage("missing text after " + arg);
      // Binds to the chosen optional itself, so the assignment below sets that field. An empty
      // text still counts as given.
      auto& field = arg == "--boot" ? spec.boot : arg == "--stack" ? spec.stack : arg == "--mmi" ? spec.mmi : spec.nv;
      field = text;
    } else if (arg == "--stack-at") {
      if (!sizeValue(spec.stackTagOffset)) return Usage("bad --stack-at");
    } else if (arg == "--mmi-at") {
      if (!sizeValue(spec.mmiOffset)) return Usage("bad --mmi-at");
    } else if (arg == "--nv-at") {
      if (!sizeValue(spec.nvOffset)) return Usage("bad --nv-at");
    } else if (arg == "--demo") {
      // Replaces all four strings, so the order matters: --boot after --demo changes only the boot
      // string, while --boot before it is lost.
      const auto demo = zr::tool::DemoImageSpec(spec.size);
      spec.boot = demo.boot;
      spec.stack = demo.stack;
      spec.mmi = demo.mmi;
      spec.nv = demo.nv;
    } else if (arg == "--legacy") {
      if (!value(text)) return Usage("missing version after --legacy");
      // An empty version is the same as not giving the option, since emptiness selects the
      // ordinary image below.
      legacyVersion = text;
    } else if (arg == "--zip") {
      if (!value(text) || text.empty()) return Usage("missing entry name after --zip");
      zipNames.push_back(text);
    } else if (arg == "--add") {
      if (!value(text)) return Usage("missing NAME=FILE after --add");
      // Splits at the first "=", so "a=b=c" adds file "b=c" as entry "a". An empty entry name is
      // refused.
      const auto eq = text.find('=');
      if (eq == std::string::npos || eq == 0) return Usage("--add takes NAME=FILE");
      extraEntries.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    } else if (arg == "--store") {
      store = true;
    } else {
      return Usage("unknown argument '" + arg + "'");
    }
  }
  if (output.empty()) return Usage("no output file (-o FILE)");

  std::vector<std::uint8_t> image;
  // Both builders throw std::invalid_argument for strings or files they cannot use, and that is
  // reported like a bad argument.
  try {
    if (legacyVersion.empty()) {
      image = zr::tool::MakeImage(spec);
    } else {
      // Only the size, the filler settings and the version carry over. The legacy defaults for
      // fill and seed are replaced by those of `spec`, so without options the filler is
      // compressible. The other string and offset options have no effect here.
      zr::tool::LegacyImageSpec legacy;
      legacy.size = spec.size;
      legacy.fill = spec.fill;
      legacy.seed = spec.seed;
      legacy.contentFiles = spec.contentFiles;
      legacy.version = legacyVersion;
      image = zr::tool::MakeLegacyImage(legacy);
    }
  } catch (const std::invalid_argument& e) {
    return Usage(e.what());
  }

  // One --zip or --add is enough to turn the output into an archive. With --add alone the image is
  // built but not put in.
  if (zipNames.empty() && extraEntries.empty()) {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Closing before the test brings out errors that appear only when buffered data is flushed.
    out.close();
    if (!out) {
      std::fprintf(stderr, "zr-mkimage: cannot write %s\n", output.c_str());
      return kExitFailed;
    }
    return kExitOk;
  }

  std::vector<zr::tool::ZipEntry> entries;
  // Created after parsing, so --store applies to each entry wherever it stood on the command line.
  auto makeEntry = [store](const std::string& name) {
    zr::tool::ZipEntry entry;
    entry.name = name;
    entry.deflate = !store;
    return entry;
  };
  for (const auto& name : zipNames) {
    entries.push_back(makeEntry(name));
    // Each name gets its own copy of the image bytes, so memory use grows with the number of
    // names.
    entries.back().data = image;
  }
  for (const auto& [name, file] : extraEntries) {
    zr::tool::ZipEntry entry = makeEntry(name);
    // Added files are read before the archive is created, so an unreadable one fails without
    // touching the output. They follow the image entries in the archive.
    if (!ReadFile(file, entry.data)) {
      std::fprintf(stderr, "zr-mkimage: cannot read %s\n", file.c_str());
      return kExitFailed;
    }
    entries.push_back(std::move(entry));
  }
  std::string error;
  if (!zr::tool::WriteZip(output, entries, &error)) {
    std::fprintf(stderr, "zr-mkimage: %s\n", error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}
