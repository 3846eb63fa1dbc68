#pragma once
// The "ANSI code page": the 8-bit text encoding of the user's files, and its
// conversion to and from UTF-16.
//
// The code page is a setting: ZR_ANSI_CODEPAGE (932, 1252, 65001, ...) when
// set, otherwise derived from the locale's character set. Like the ANSI
// code page of Windows it is fixed for the life of the process: it is
// worked out on first use and kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zr::platform {

constexpr std::uint32_t kCodePageUtf8 = 65001;

// The configured ANSI code page (ZR_ANSI_CODEPAGE and the locale as they
// were on the first call).
// The C/POSIX locale, whose character set is plain ASCII, counts as UTF-8,
// as current C libraries treat it: a program started without any locale
// (a minimal system, a service, "su -") must not turn every character
// beyond ASCII into '?'.
std::uint32_t AnsiCodePage();

// The code page for text the program writes of its own (built-in defaults):
// the configured ANSI code page when it holds `text` whole, otherwise UTF-8,
// so that such text is never written lossily.
std::uint32_t CodePageHolding(std::u16string_view text);

// Overrides the code page for this process (tests, command-line flags).
// Passing 0 returns to the configured one.
void SetAnsiCodePageOverride(std::uint32_t codePage);

// Test seam: the next call of AnsiCodePage works the configured code page
// out again. Only for tests that change ZR_ANSI_CODEPAGE or the locale
// variables inside one process; a program's setting never changes.
void ForgetConfiguredAnsiCodePage();

// The iconv name of a Windows code page number ("CP932", "UTF-8", ...).
std::string IconvNameOfCodePage(std::uint32_t codePage);

// Strict conversions: std::nullopt when the input holds a byte sequence (or
// code unit) that the code page cannot represent.
[[nodiscard]] std::optional<std::u16string> TryAnsiToWide(std::string_view text, std::uint32_t codePage);
[[nodiscard]] std::optional<std::string> TryWideToAnsi(std::u16string_view text, std::uint32_t codePage);

// Lenient conversions in the configured code page, as the system's own
// conversion functions behave: what cannot be converted becomes '?' (U+FFFD
// on the way in is not used, so that round trips stay 8-bit clean where
// possible).
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// UTF-8 <-> UTF-16 for the parts of the program that speak UTF-8 (console,
// command line). Invalid input is replaced, never rejected.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace zr::platform
