#pragma once
// What `zrtool upgrade` shows while it upgrades several phones at once: one
// line per phone (port, phase, segment, throughput, time left) redrawn in
// place on a terminal, plain lines otherwise, or one JSON object per event
// for scripts; and at the end a table of every phone's result. The phones'
// threads report here concurrently.

#include "ProgressLine.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace zr::tool {

enum class BoardStyle { Terminal, Plain, Json };
enum class PhoneKind { ZrMax, Legacy };
// Where a phone's run stands.
enum class PhonePhase { Waiting, Search, Dialogue, Download, Done, Failed };

const char* PhoneKindName(PhoneKind kind);
const char* PhonePhaseName(PhonePhase phase);

struct PhoneResult {
  bool succeeded = false;
  int text = 0;         // the result's text number (0: a text of zrtool's own)
  std::string message;  // the result's text
  std::string before;   // the phone's software version before the run ("" unknown)
  std::string after;    // and after it
  std::chrono::milliseconds taken{0};
};

struct PhoneRow {
  std::string port;
  std::string serial;  // the phone's identity when known
  PhoneKind kind = PhoneKind::ZrMax;
  PhonePhase phase = PhonePhase::Waiting;
  ProgressView view;
  std::string before;
  bool finished = false;
  PhoneResult result;
};

// "COM7      download  12/18  96.0 KiB/s  0:15 left  STATUS"
std::string FormatPhoneLine(const PhoneRow& row);
// The closing table: a heading and one line per phone.
std::string FormatResultTable(const std::vector<PhoneRow>& rows);

class PhoneBoard {
 public:
  PhoneBoard(BoardStyle style, std::FILE* out);

  // A phone joins the board; returns its row.
  int AddPhone(const std::string& port, PhoneKind kind);
  void SetBefore(int row, const std::string& version);
  void SetSerial(int row, const std::string& serial);
  void Progress(int row, PhonePhase phase, const ProgressView& view);
  void Box(int row, int text, const std::string& message);
  void Finish(int row, PhoneResult result);
  // A note about the whole run ("no phone found").
  void Note(const std::string& text);

  // Prints the table (or, for JSON, the summary object); true when every
  // phone on the board succeeded and there was at least one.
  bool Close();

  std::vector<PhoneRow> Rows() const;

 private:
  void Redraw();
  void Emit(const std::string& line);

  const BoardStyle style_;
  std::FILE* const out_;
  mutable std::mutex mutex_;
  std::vector<PhoneRow> rows_;
  int drawnLines_ = 0;
};

}  // namespace zr::tool
