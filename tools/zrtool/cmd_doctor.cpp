// zrtool doctor: checks, in order, what stands between this user and the
// phone on this machine and says what to do about each finding.
#include "Command.h"
#include "Doctor.h"
#include "JsonText.h"

#include <cstdio>

namespace zr::tool {
namespace {

constexpr const char* kUsage = "usage: zrtool doctor [--json]\n";

void PrintText(const std::vector<Finding>& findings, int problems) {
  for (const auto& finding : findings) {
    // The brackets are joined to the verdict first so that the padding to 9 characters comes after
    // the closing bracket and the columns stay aligned.
    std::printf("%-9s %-13s %s\n", (std::string("[") + VerdictName(finding.verdict) + "]").c_str(),
                finding.check.c_str(), finding.text.c_str());
    // The empty string padded to 23 covers the two columns and the space between them (9 + 1 +
    // 13), so the fix starts right under the finding's text.
    if (!finding.fix.empty()) std::printf("%-23s fix: %s\n", "", finding.fix.c_str());
  }
  if (problems == 0)
    std::printf("nothing stands between you and the phone\n");
  else
    std::printf("%d %s between you and the phone\n", problems, problems == 1 ? "problem stands" : "problems stand");
}

// The ignored settings go into an array of their own, since plain lines on stdout, as in the text
// form, would break the JSON.
void PrintJson(const std::vector<Finding>& findings, int problems, const std::vector<std::string>& settings) {
  std::printf("{\n  \"findings\": [");
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const auto& f = findings[i];
    // The comma is written before each entry except the first, so none trails. The format has no
    // quotes around the values because JsonString supplies them.
    std::printf("%s\n    {\"check\": %s, \"verdict\": %s, \"text\": %s, \"fix\": %s}", i ? "," : "",
                JsonString(f.check).c_str(), JsonString(VerdictName(f.verdict)).c_str(), JsonString(f.text).c_str(),
                JsonString(f.fix).c_str());
  }
  std::printf("\n  ],\n  \"settings_ignored\": [");
  for (std::size_t i = 0; i < settings.size(); ++i) std::printf("%s%s", i ? ", " : "", JsonString(settings[i]).c_str());
  std::printf("],\n  \"problems\": %d\n}\n", problems);
}

int Run(const std::vector<std::string>& args) {
  bool json = false;
  for (const auto& arg : args) {
    if (arg != "--json") {
      std::fprintf(stderr, "%s", kUsage);
      return kExitUsage;
    }
    json = true;
  }
  std::vector<std::string> settings;
  // Fills `settings` as well as returning the setup, so it must run before either printer uses the
  // list.
  const DoctorSetup setup = MachineDoctorSetup(settings);
  const std::vector<Finding> findings = RunDoctor(setup);
  int problems = 0;
  // Only Verdict::Problem counts towards the total and the exit code; findings with another
  // verdict are printed but still leave exit 0.
  for (const auto& finding : findings) problems += finding.verdict == Verdict::Problem ? 1 : 0;
  if (json) {
    PrintJson(findings, problems, settings);
  } else {
    for (const auto& line : settings) std::printf("zrtool doctor: %s\n", line.c_str());
    PrintText(findings, problems);
  }
  return problems == 0 ? kExitOk : kExitFailed;
}

CommandRegistrar reg({"doctor", "[--json]",
                      "check what stands between you and the phone (USB, device access, udev rule, latency, "
                      "ModemManager, brltty, port holders, locale, display); exit 0 when nothing does",
                      &Run});

}  // namespace
}  // namespace zr::tool
