/*
 * Turns the version strings of the phone and of upgrade images into numbers and flags. Each parser
 * cuts its input at the first NUL, looks for fixed markers or positions and reads the fields from
 * there. The BSP parser and both stack parsers share ReadVersion for the dotted number; the MMI
 * parser has its own loop because its number must end at an underscore. Fields go into the
 * caller's struct, mostly as they are read, so after a failure some may be new and others left
 * from an earlier call.
 */
#include "upgrader/device/VersionParsers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/codepage/CodePage.h"

namespace zr::upgrader {

namespace {

// Character at `i`, or NUL past the end (the strings are NUL-terminated in
// their original buffers).
char At(std::string_view text, std::size_t i) { return i < text.size() ? text[i] : '\0'; }

// The text up to its first NUL.
std::string_view UpToNul(std::string_view text) {
  const auto nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Adds a digit, saturating instead of overflowing on absurdly long numbers.
void AddDigit(std::int32_t& value, char digit) {
  // The test runs before the multiplication, so nothing overflows. From 214748364 a 7 still fits
  // and gives 2147483647; an 8 lowers the limit to 214748363 and the value becomes kMax, where
  // further digits keep it.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int32_t d = digit - '0';
  value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
}

// Only the middle part is converted: it comes from the device or image in the ANSI code page,
// while the log takes UTF-8. A null log returns before any conversion.
void Log(ILogSink* log, std::string_view utf8Prefix, std::string_view ansiText, std::string_view utf8Suffix,
         std::uint32_t colour) {
  if (!log) return;
  std::string line(utf8Prefix);
  line += platform::Utf16ToUtf8(platform::AnsiToWide(ansiText));
  line += utf8Suffix;
  log->Log({std::move(line), colour});
}

void Log(ILogSink* log, std::string_view utf8Line, std::uint32_t colour) {
  if (log) log->Log({std::string(utf8Line), colour});
}

// Reads "major.minor.patch" from `text` starting at `pos`, at most `maxChars`
// characters, stopping at any of `stops` or the end. A third '.' ends the
// read with VersionRead::ThirdDot; other characters go to `onOther`.
enum class VersionRead { Done, ThirdDot };

template <typename OnOther>
VersionRead ReadVersion(std::string_view text, std::size_t pos, std::size_t maxChars, std::string_view stops,
                        std::int32_t (&parts)[3], OnOther onOther) {
  parts[0] = parts[1] = parts[2] = 0;
  int part = 0;
  for (std::size_t n = 0; n < maxChars && pos + n < text.size(); ++n) {
    const char c = text[pos + n];
    if (c == '\0' || stops.find(c) != std::string_view::npos) break;
    if (IsDigit(c)) {
      AddDigit(parts[part], c);
    } else if (c == '.') {
      // Returning at the third dot also keeps `part` within the three elements of `parts`.
      if (++part == 3) return VersionRead::ThirdDot;
    } else {
      onOther();
    }
  }
  return VersionRead::Done;
}

const char* BootClassName(char c) {
  if (c >= '0' && c <= '9') return "FC";
  if (c >= 'N' && c <= 'Z') return "VLD";
  if (c >= 'A' && c <= 'M') return "QTA";
  if (c >= 'a' && c <= 'm') return "FA";
  if (c >= 'n' && c <= 'z') return "FB";
  return nullptr;
}

}  // namespace

// A text that fills all kBspTextSize characters has no NUL after it, so the view is bounded by the
// size first.
std::string_view bsp_info_s::Text() const { return UpToNul(std::string_view(text, kBspTextSize)); }

// The fields sit at fixed positions: family at 0, standard at 1, boot type at 2, variant at 3,
// then the hardware codes, and the version after " V". StoppedEarly does not touch info.valid,
// which keeps the caller's earlier value; go by the return value.
BspParse ParseBspVersion(std::string_view input, VersionSide side, bool downgrade, bsp_info_s& info, ILogSink* log) {
  const std::string_view text = UpToNul(input.substr(0, std::min(input.size(), kBspTextSize)));
  // Cleared first so that a shorter text leaves no tail of a longer one behind it.
  std::memset(info.text, 0, sizeof info.text);
  std::memcpy(info.text, text.data(), text.size());
  const bool phone = side == VersionSide::Phone;
  auto invalid = [&info] {
    info.valid = false;
    return BspParse::Invalid;
  };

  // Family.
  const char family = At(text, 0);
  if (family == 'T') {
    info.family = 'T';
    return BspParse::StoppedEarly;
  }
  if (family != 'S') {
    info.family = 0;
    return invalid();
  }
  info.family = 'S';

  // Standard: which generations this side takes.
  const char standard = At(text, 1);
  // '1' up to this character stops early: up to '9' for the phone, '8' for the other side, '7'
  // there when downgrading. 'A' goes on for both sides; '8' and '9' go on only in a downgrade, and
  // without one '9' is invalid on the non-phone side.
  const char stopHigh = phone ? '9' : (downgrade ? '7' : '8');
  info.standard = static_cast<std::uint8_t>(standard);
  if (standard >= '1' && standard <= stopHigh) return BspParse::StoppedEarly;
  const bool goesOn = standard == 'A' || (!phone && downgrade && (standard == '8' || standard == '9'));
  if (!goesOn) {
    // Stores the character '0', not the number 0 that the other fields get when they are refused.
    info.standard = '0';
    return invalid();
  }

  // Boot type.
  const char bootType = At(text, 2);
  const char* className = BootClassName(bootType);
  // Logged before the check so that a refused boot type shows up as FAIL.
  Log(log, phone ? "@@Target boot = " : "@@ZBinary boot = ", "", std::string(className ? className : "FAIL") + "\n",
      kColourRed);
  if (!className) {
    info.boot_type = 0;
    return invalid();
  }
  info.boot_type = static_cast<std::uint8_t>(bootType);

  // Variant.
  const char variant = At(text, 3);
  if (variant != 'A' && variant != 'B') {
    info.variant = 0;
    return invalid();
  }
  info.variant = static_cast<std::uint8_t>(variant);

  // Hardware codes.
  bool hardwareOk = true;
  // The loop runs to the end after a bad code, so every slot is written. Letters 'B' to 'Y' are
  // refused; 'A', 'Z', digits and the NUL that At gives past the end are stored.
  for (std::size_t i = 0; i < kBspHardwareCodes; ++i) {
    const char c = At(text, 4 + i);
    if (c >= 'B' && c <= 'Y') {
      info.hardware[i] = 0;
      hardwareOk = false;
    } else {
      info.hardware[i] = static_cast<std::uint8_t>(c);
    }
  }
  if (!hardwareOk) return invalid();

  // Version after " V".
  const auto mark = text.find(" V", 4 + kBspHardwareCodes);
  if (mark == std::string_view::npos) return invalid();
  std::int32_t parts[3];
  // The phone's text may run on after a line break; the other side is read to its end.
  const std::string_view stops = phone ? std::string_view("\r\n") : std::string_view();
  const auto read = ReadVersion(text, mark + 2, kBspTextSize, stops, parts, [&] {
    Log(log, phone ? "in parse_bsp_ver 2, fail parse " : "in parse_bsp_ver, fail parse ", text, "\n", kColourRed);
  });
  info.major = parts[0];
  info.minor = parts[1];
  info.patch = parts[2];
  if (read == VersionRead::ThirdDot) return BspParse::StoppedEarly;
  info.valid = true;
  return BspParse::Complete;
}

// Both StoppedEarly and Invalid come out as false; a caller that must tell them apart needs
// ParseBspVersion.
bool parse_bsp_ver(std::string_view text, VersionSide side, bool downgrade, bsp_info_s& info, ILogSink* log) {
  return ParseBspVersion(text, side, downgrade, info, log) == BspParse::Complete;
}

// "ZR_SOC_TYPE_QTA_NORMAL_V1.2.3" gives stack type 2 and version 1.2.3. The text is stored as soon
// as the marker is found, so it is set even when a later check fails.
bool parse_binary_stack_version(std::string_view input, stack_info_s& info, ILogSink* log) {
  const std::string_view text = UpToNul(input.substr(0, std::min(input.size(), kVersionStringMax)));
  auto fail = [&](const char* line) {
    Log(log, line, kColourRed);
    info.valid = false;
    return false;
  };
  static constexpr std::string_view kType = "ZR_SOC_TYPE_";
  const auto start = text.find(kType);
  if (start == std::string_view::npos) return fail("parse_binary_stack_version fail 1\n");
  info.text = std::string(text.substr(start));

  const std::string_view rest = text.substr(start + kType.size());
  if (rest.substr(0, 4) == "QTA_") {
    info.stack_type = 2;
  } else if (rest.substr(0, 4) == "VLD_") {
    info.stack_type = 1;
  } else {
    return fail("parse_binary_stack_version fail 2\n");
  }
  if (rest.substr(4, 6) != "NORMAL") return fail("parse_binary_stack_version fail 4\n");
  info.normal = 1;

  // Index 10 is the first character after the four of the type and the six of NORMAL.
  const auto mark = rest.find("_V", 10);
  if (mark == std::string_view::npos) return fail("parse_binary_stack_version fail 5\n");
  std::int32_t parts[3];
  const auto read = ReadVersion(rest, mark + 2, kVersionStringMax, " ", parts, [&] {
    Log(log, "in parse binary stack version parse, fail parse ", text, "\n", kColourRed);
  });
  info.major = parts[0];
  info.minor = parts[1];
  info.patch = parts[2];
  if (read == VersionRead::ThirdDot) {
    info.valid = false;
    return false;
  }
  info.valid = true;
  return true;
}

namespace {

// "Mmm d yyyy hh:mm:ss" or "Mmm dd yyyy hh:mm:ss" somewhere in `text`.
build_date_s ParseBuildDate(std::string_view text) {
  // "KKK" fills index 0 so that the index of a name is its month number.
  static constexpr std::array<std::string_view, 13> kMonths = {"KKK", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  build_date_s date;
  std::size_t start = std::string_view::npos;
  for (std::size_t m = 0; m < kMonths.size() && start == std::string_view::npos; ++m) {
    // Names are tried in table order, so with several in the text the earliest in the year wins,
    // not the leftmost.
    start = text.find(kMonths[m]);
    date.month = static_cast<std::int32_t>(m);
  }
  if (start == std::string_view::npos) return {};

  // Reads `count` characters as a number: digits, with leading blanks
  // allowed (a compiler pads single-digit days with a blank).
  auto number = [&](std::size_t pos, std::size_t count, std::int32_t& value) {
    value = 0;
    bool digits = false;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = At(text, pos + i);
      if (c == ' ' && !digits) continue;
      if (!IsDigit(c)) return false;
      digits = true;
      value = value * 10 + (c - '0');
    }
    return digits;
  };

  std::size_t dayLength = 0;
  // The day starts at offset 4. "Jan 5 2020" has its blank at 5, so one character; "Jan 15 2020"
  // and the padded "Jan  5 2020" have it at 6, so two, and the year follows at 7.
  if (At(text, start + 5) == ' ') {
    dayLength = 1;
  } else if (At(text, start + 6) == ' ') {
    dayLength = 2;
  } else {
    return {};
  }
  std::size_t pos = start + 4;
  if (!number(pos, dayLength, date.day)) return {};
  pos += dayLength + 1;
  if (!number(pos, 4, date.year) || At(text, pos + 4) != ' ') return {};
  pos += 5;
  if (!number(pos, 2, date.hour) || At(text, pos + 2) != ':') return {};
  pos += 3;
  if (!number(pos, 2, date.minute) || At(text, pos + 2) != ':') return {};
  pos += 3;
  if (!number(pos, 2, date.second)) return {};
  // A date out of range keeps its numbers with valid false, whereas the returns above give back an
  // empty date.
  date.valid =
      date.year > 1000 && date.month < 13 && date.day < 32 && date.hour < 24 && date.minute < 60 && date.second < 60;
  return date;
}

}  // namespace

bool parse_target_stack_version(std::string_view input, stack_info_s& info) {
  const std::string_view text = UpToNul(input.substr(0, std::min(input.size(), kVersionStringMax)));
  // Reset up front so that a reused struct carries over neither flag nor date; the version numbers
  // are not reset and stay as they were when no "_V" follows.
  info.emergency = false;
  info.build_date = {};
  // Only the first eight letters count, so a reply cut off at "EMERGENC" still matches.
  if (text.substr(0, 8) == std::string_view("EMERGENCY").substr(0, 8)) {
    info.valid = true;
    info.emergency = true;
    info.text = "Emergency mode, S/W version unknown";
    return true;
  }
  const auto start = text.find("ZR_SAT");
  if (start == std::string_view::npos) {
    info.valid = false;
    return false;
  }
  const std::string_view rest = text.substr(start);
  info.text = std::string(rest);
  info.valid = true;

  const auto mark = rest.find("_V");
  if (mark == std::string_view::npos) return true;
  std::int32_t parts[3];
  // Finds the blank at which ReadVersion stops too, so the date is looked for only behind the
  // version. A third dot is not an error here: the first three numbers are kept and the date is
  // still read.
  std::size_t end = mark + 2;
  while (end < rest.size() && end - (mark + 2) < kVersionStringMax && rest[end] != ' ') ++end;
  ReadVersion(rest, mark + 2, kVersionStringMax, " ", parts, [] {});
  info.major = parts[0];
  info.minor = parts[1];
  info.patch = parts[2];
  info.build_date = ParseBuildDate(rest.substr(end));
  return true;
}

bool parse_mmi_version(std::string_view input, VersionSide side, mmi_info_s& info) {
  const std::string_view text = UpToNul(input);
  // The prefixes are tried in this order and the first one present is used, wherever it stands in
  // the text.
  const std::array<std::string_view, 2> prefixes =
      side == VersionSide::Image ? std::array<std::string_view, 2>{"ZRM_v", " SOCMX_"}
                                 : std::array<std::string_view, 2>{"OK+SYSVer:ZRM_v", "OK+SYSVer:SOCMX_"};
  std::size_t digits = std::string_view::npos;
  for (const auto prefix : prefixes) {
    const auto at = text.find(prefix);
    if (at != std::string_view::npos) {
      digits = at + prefix.size();
      break;
    }
  }
  auto fail = [&info] {
    info.valid = false;
    return false;
  };
  if (digits == std::string_view::npos) return fail();

  std::int32_t parts[3] = {0, 0, 0};
  int part = 0;
  std::size_t pos = digits;
  for (std::size_t n = 0; n < kVersionStringMax && pos < text.size() && text[pos] != '_'; ++n, ++pos) {
    const char c = text[pos];
    if (IsDigit(c)) {
      AddDigit(parts[part], c);
    } else if (c == '.' && ++part == 3) {
      return fail();
    }
  }
  if (At(text, pos) != '_') return fail();

  // `q` is the position just before the region code. In "ZRM_v1.2.3_ML_KQ" it is the underscore
  // after ML, and KQ gives region 2. For other editions the next underscore is searched and
  // info.edition is left as it was.
  std::size_t q;
  if (text.substr(pos + 1, 2) == "ML") {
    info.edition = 1;
    q = pos + 3;
  } else if (text.substr(pos + 1, 2) == "GL") {
    info.edition = 2;
    q = pos + 3;
  } else {
    q = text.find('_', pos + 1);
    if (q == std::string_view::npos) return fail();
  }
  info.major = parts[0];
  info.minor = parts[1];
  info.patch = parts[2];
  info.region = (At(text, q + 1) == 'K' && At(text, q + 2) == 'Q') ? 2 : 0;
  info.valid = true;
  return true;
}

std::string ParseNvVersion(std::string_view nvString) {
  const std::string_view text = UpToNul(nvString);
  const auto at = text.find("NV_VER");
  if (at == std::string_view::npos) return {};
  // Gives fewer than four characters when the text ends sooner, and an empty string when it ends
  // right after the marker.
  return std::string(text.substr(at + 6, 4));
}

}  // namespace zr::upgrader
