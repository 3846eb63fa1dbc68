#pragma once
// The optional AT log window of the channel. This build has no GUI: the
// channel holds a null pointer and CreateAtLogDlg() creates nothing, but the
// calls that feed the window are in place for a GUI build that derives it.

#include <string>

class CAtLogDlg {
 public:
  virtual ~CAtLogDlg() = default;
  // One written command (with its CR) or one received line (without CR LF).
  virtual void AddLog(const std::u16string& text) = 0;
};
