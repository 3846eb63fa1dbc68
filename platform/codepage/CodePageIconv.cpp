// Code page conversions through iconv (glibc).
#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zr::platform {
namespace {

// Zero means no override. A value set here is looked at before the cached page, so it takes effect
// on the next AnsiCodePage call.
std::atomic<std::uint32_t> g_override{0};

// The configured code page once worked out (0: not yet). Asking the locale
// costs a locale load (files, system calls) and glibc's loading is not safe
// to watch from several threads at once, so it is done once per process.
std::atomic<std::uint32_t> g_configured{0};
std::mutex g_configuredMutex;  // one thread works it out

std::uint32_t CodePageFromCharset(std::string charset) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : charset) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (charset == "UTF-8" || charset == "UTF8") return kCodePageUtf8;
  if (charset == "SHIFT_JIS" || charset == "SJIS" || charset == "CP932" || charset == "WINDOWS-31J") return 932;
  if (charset == "EUC-JP") return 20932;
  if (charset == "ISO-8859-1" || charset == "CP1252" || charset == "WINDOWS-1252") return 1252;
  // The C/POSIX locale: UTF-8, as glibc 2.35's C.UTF-8 and Python treat it.
  if (charset == "ANSI_X3.4-1968" || charset == "ASCII" || charset == "US-ASCII") return kCodePageUtf8;
  // "CP1251" gives 1251. A name with no number after the letters gives 0 and falls through to
  // UTF-8.
  if (charset.rfind("CP", 0) == 0) {
    const long n = std::strtol(charset.c_str() + 2, nullptr, 10);
    if (n > 0) return static_cast<std::uint32_t>(n);
  }
  return kCodePageUtf8;
}

std::uint32_t ConfiguredCodePage() {
  if (const char* env = std::getenv("ZR_ANSI_CODEPAGE"); env && *env) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(env, &end, 10);
    // The whole value must be a number from 1 to 65535: "1252" is accepted, while "1252x", "0" and
    // "70000" are ignored and the locale decides.
    if (end && *end == '\0' && n > 0 && n <= 0xFFFF) return static_cast<std::uint32_t>(n);
  }
  // nl_langinfo answers for the locale set by setlocale; ask the
  // environment's locale without changing the program's.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (!loc) return kCodePageUtf8;
  // Copied into a string before freelocale, since the returned text may belong to the locale
  // object.
  const std::string charset = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return CodePageFromCharset(charset);
}

std::uint32_t ConfiguredCodePageOnce() {
  // The acquire load pairs with the release store below, so later calls return without taking the
  // mutex.
  if (const auto known = g_configured.load(std::memory_order_acquire)) return known;
  std::lock_guard lock(g_configuredMutex);
  // Another thread may have stored the page while this one waited for the lock.
  if (const auto known = g_configured.load(std::memory_order_relaxed)) return known;
  const std::uint32_t codePage = ConfiguredCodePage();
  g_configured.store(codePage, std::memory_order_release);
  return codePage;
}

// Runs one iconv conversion. Returns false on an unconvertible sequence when
// `strict`; otherwise substitutes `replacement` for it and goes on.
bool Convert(const char* from, const char* to, const char* in, std::size_t inLen, std::string& out, bool strict,
             std::string_view replacement, std::size_t inUnit) {
  iconv_t cd = iconv_open(to, from);
  // An encoding name unknown to iconv ends here; the strict callers turn the false into
  // std::nullopt.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char buffer[4096];
  char* src = const_cast<char*>(in);
  std::size_t left = inLen;
  bool ok = true;
  while (true) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    // Empty input takes the second form, which only asks for closing shift bytes.
    const std::size_t r = left ? iconv(cd, &src, &left, &dst, &room) : iconv(cd, nullptr, nullptr, &dst, &room);
    // Appended before the result is examined, because iconv may have converted valid text ahead of
    // the point where it stopped.
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r != static_cast<std::size_t>(-1)) {
      if (left == 0) break;
      continue;
    }
    // The buffer is full, not the input bad: iconv has advanced src and left, so the next round
    // resumes there with an empty buffer.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated sequence at the end).
    if (strict) {
      ok = false;
      break;
    }
    out.append(replacement);
    // Skips one unit, a byte or a UTF-16 code unit, and retries. A surrogate pair the target
    // cannot hold therefore yields two replacements. The min covers a tail shorter than a unit.
    const std::size_t skip = std::min(left, inUnit);
    src += skip;
    left -= skip;
    if (left == 0) {
      dst = buffer;
      room = sizeof buffer;
      iconv(cd, nullptr, nullptr, &dst, &room);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

std::u16string BytesToU16(const std::string& bytes) {
  std::u16string result(bytes.size() / 2, u'\0');
  // Copies the bytes unswapped, so the UTF-16LE output of iconv is read correctly on a
  // little-endian host.
  std::memcpy(result.data(), bytes.data(), result.size() * 2);
  return result;
}

// The explicit length keeps the zero high byte, which would otherwise end the literal.
const std::string kQuestionMarkU16LE("?\0", 2);

}  // namespace

std::uint32_t AnsiCodePage() {
  if (const auto o = g_override.load()) return o;
  return ConfiguredCodePageOnce();
}

void SetAnsiCodePageOverride(std::uint32_t codePage) { g_override.store(codePage); }

void ForgetConfiguredAnsiCodePage() {
  // Waits for a computation in progress, whose store would otherwise overwrite the reset.
  std::lock_guard lock(g_configuredMutex);
  g_configured.store(0, std::memory_order_release);
}

std::uint32_t CodePageHolding(std::u16string_view text) {
  const std::uint32_t codePage = AnsiCodePage();
  // A trial conversion whose bytes are discarded: Japanese text under 1252 fails it and gets
  // UTF-8.
  return TryWideToAnsi(text, codePage) ? codePage : kCodePageUtf8;
}

std::string IconvNameOfCodePage(std::uint32_t codePage) {
  switch (codePage) {
    case kCodePageUtf8: return "UTF-8";
    case 932: return "CP932";
    // Counterpart of the EUC-JP case in CodePageFromCharset; the default would build "CP20932".
    case 20932: return "EUC-JP";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(codePage);
  }
}

std::optional<std::u16string> TryAnsiToWide(std::string_view text, std::uint32_t codePage) {
  std::string out;
  if (!Convert(IconvNameOfCodePage(codePage).c_str(), "UTF-16LE", text.data(), text.size(), out, true, {}, 1))
    return std::nullopt;
  return BytesToU16(out);
}

std::optional<std::string> TryWideToAnsi(std::u16string_view text, std::uint32_t codePage) {
  std::string out;
  // iconv counts bytes, hence twice the number of code units. The replacement stays empty because
  // strict mode stops before using it.
  if (!Convert("UTF-16LE", (IconvNameOfCodePage(codePage) + "").c_str(), reinterpret_cast<const char*>(text.data()),
               text.size() * 2, out, true, {}, 2))
    return std::nullopt;
  return out;
}

std::u16string AnsiToWide(std::string_view text) {
  std::string out;
  // The replacement is appended to the output as it is, so it must already be in UTF-16LE.
  Convert(IconvNameOfCodePage(AnsiCodePage()).c_str(), "UTF-16LE", text.data(), text.size(), out, false,
          kQuestionMarkU16LE, 1);
  return BytesToU16(out);
}

std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  Convert("UTF-16LE", IconvNameOfCodePage(AnsiCodePage()).c_str(), reinterpret_cast<const char*>(text.data()),
          text.size() * 2, out, false, "?", 2);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::string out;
  // U+FFFD with its low byte first, to match the UTF-16LE output.
  Convert("UTF-8", "UTF-16LE", text.data(), text.size(), out, false, std::string("\xFD\xFF", 2), 1);
  return BytesToU16(out);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // The same U+FFFD as three UTF-8 bytes; an unpaired surrogate becomes this.
  Convert("UTF-16LE", "UTF-8", reinterpret_cast<const char*>(text.data()), text.size() * 2, out, false, "\xEF\xBF\xBD",
          2);
  return out;
}

}  // namespace zr::platform
