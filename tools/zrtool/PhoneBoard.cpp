/*
 * Keeps one row per phone and reports changes in one of three styles: lines redrawn in place,
 * plain log lines, or one JSON object per line. AddPhone returns the row's index, which the caller
 * passes to the setters, Progress, Box and Finish; Close then sums up the rows. These methods hold
 * mutex_ for their whole length, because phones report from different threads, so row updates and
 * output stay in step. Redraw and Emit rely on that lock and do not take it themselves.
 */
#include "PhoneBoard.h"

#include "JsonText.h"
#include "platform/core/StrCat.h"

#include <algorithm>

namespace zr::tool {

namespace {

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// Box texts run over several lines; a phone's line and the table take one.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// The time left on the bar, or "" when it cannot be told yet.
std::string TimeLeft(const ProgressView& view) {
  const double seconds = static_cast<double>(view.elapsed.count()) / 1000.0;
  if (!view.segments || view.position <= 0 || seconds <= 0) return {};
  // The average pace so far is projected onto the rest: 50 of 200 segments in 10 s is 0.2 s each,
  // so the other 150 give 30 s. The max with 0 keeps a position beyond the range from giving a
  // negative time.
  const double perSegment = seconds / static_cast<double>(view.position);
  const auto left = std::chrono::milliseconds(static_cast<long long>(
      perSegment * static_cast<double>(std::max<long long>(view.range - view.position, 0)) * 1000.0));
  return FormatDuration(left) + " left";
}

// Returns 0 when no rate can be told: the bar does not count segments, the position is still 0, or
// no time has passed. FormatPhoneLine then leaves the rate out, while the JSON progress event
// writes 0.
double BytesPerSecond(const ProgressView& view) {
  const double seconds = static_cast<double>(view.elapsed.count()) / 1000.0;
  if (!view.segments || view.position <= 0 || seconds <= 0) return 0;
  return static_cast<double>(view.position) * kProgressSegmentBytes / seconds;
}

// Gives bare members without braces or an outer comma, so each caller opens the object, names the
// event and appends its own members. The serial member is absent, not empty, while the row has
// none.
std::string JsonPhone(const PhoneRow& row) {
  return "\"port\":" + JsonString(row.port) + ",\"kind\":" + JsonString(PhoneKindName(row.kind)) +
         (row.serial.empty() ? std::string() : ",\"serial\":" + JsonString(row.serial));
}

}  // namespace

const char* PhoneKindName(PhoneKind kind) { return kind == PhoneKind::ZrMax ? "zr-max" : "zr"; }

const char* PhonePhaseName(PhonePhase phase) {
  switch (phase) {
    case PhonePhase::Waiting: return "waiting";
    case PhonePhase::Search: return "search";
    case PhonePhase::Dialogue: return "dialogue";
    case PhonePhase::Download: return "download";
    case PhonePhase::Done: return "done";
    case PhonePhase::Failed: return "failed";
  }
  return "?";
}

std::string FormatPhoneLine(const PhoneRow& row) {
  // Width 8 fits the longest phase names, dialogue and download, so what follows lines up.
  std::string line = Padded(row.port, 10) + "  " + Padded(PhonePhaseName(row.phase), 8);
  const ProgressView& view = row.view;
  if (view.segments && view.range > 0) {
    line += "  " + std::to_string(view.position) + "/" + std::to_string(view.range);
    if (const double rate = BytesPerSecond(view); rate > 0) line += "  " + FormatRate(rate);
    if (const std::string left = TimeLeft(view); !left.empty()) line += "  " + left;
  } else if (!view.segments && view.range == 100 && row.kind == PhoneKind::Legacy) {
    line += "  " + std::to_string(view.position) + "%";
  }
  if (row.finished)
    line += "  " + OneLine(row.result.message);
  else if (!view.status.empty())
    line += "  " + OneLine(view.status);
  return line;
}

std::string FormatResultTable(const std::vector<PhoneRow>& rows) {
  // The starting widths are the lengths of the headings port, before and after; a longer value in
  // a row widens its column.
  std::size_t portWidth = 4, beforeWidth = 6, afterWidth = 5;
  for (const auto& row : rows) {
    portWidth = std::max(portWidth, row.port.size());
    beforeWidth = std::max(beforeWidth, OrDash(row.result.before).size());
    afterWidth = std::max(afterWidth, OrDash(row.result.after).size());
  }
  std::string table = Padded("port", portWidth) + "  " + Padded("before", beforeWidth) + "  " +
                      Padded("after", afterWidth) + "  " + Padded("time", 7) + "  result\n";
  for (const auto& row : rows) {
    const PhoneResult& r = row.result;
    // The text's number is for scripts (--json) and the log, not for the reader.
    std::string result = r.succeeded ? "ok " : "FAILED ";
    result += OneLine(r.message);
    table += Padded(row.port, portWidth) + "  " + Padded(OrDash(r.before), beforeWidth) + "  " +
             Padded(OrDash(r.after), afterWidth) + "  " + Padded(FormatDuration(r.taken), 7) + "  " + result + "\n";
  }
  return table;
}

PhoneBoard::PhoneBoard(BoardStyle style, std::FILE* out) : style_(style), out_(out) {}

int PhoneBoard::AddPhone(const std::string& port, PhoneKind kind) {
  std::lock_guard lock(mutex_);
  PhoneRow row;
  row.port = port;
  row.kind = kind;
  rows_.push_back(row);
  if (style_ == BoardStyle::Json) Emit("{\"event\":\"phone\"," + JsonPhone(row) + "}");
  if (style_ == BoardStyle::Plain) Emit(FormatPhoneLine(row));
  if (style_ == BoardStyle::Terminal) Redraw();
  // Rows are only appended, so this index stays valid for the phone while others are added; a
  // reference kept into rows_ would not, as push_back may move the elements.
  return static_cast<int>(rows_.size()) - 1;
}

void PhoneBoard::SetBefore(int row, const std::string& version) {
  std::lock_guard lock(mutex_);
  rows_[static_cast<std::size_t>(row)].before = version;
}

void PhoneBoard::SetSerial(int row, const std::string& serial) {
  std::lock_guard lock(mutex_);
  rows_[static_cast<std::size_t>(row)].serial = serial;
}

void PhoneBoard::Progress(int row, PhonePhase phase, const ProgressView& view) {
  std::lock_guard lock(mutex_);
  PhoneRow& r = rows_[static_cast<std::size_t>(row)];
  // The comparisons must come before the row is overwritten below, or nothing would ever count as
  // changed.
  const bool newPhase = r.phase != phase;
  const bool newStatus = r.view.status != view.status;
  const bool newSegment = view.segments && view.position != r.view.position;
  r.phase = phase;
  r.view = view;
  switch (style_) {
    case BoardStyle::Terminal: Redraw(); break;
    // A log file gets a line when something a reader cares about changed,
    // not one per probe.
    case BoardStyle::Plain:
      if (newPhase || newStatus) Emit(FormatPhoneLine(r));
      break;
    case BoardStyle::Json:
      if (newPhase || newStatus)
        Emit("{\"event\":\"phase\"," + JsonPhone(r) + ",\"phase\":" + JsonString(PhonePhaseName(phase)) +
             ",\"status\":" + JsonString(view.status) + "}");
      // Both events can come from one call: a new status together with a new position gives a
      // phase line, then a progress line. A repeated position gives no progress line.
      if (newSegment) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f", BytesPerSecond(view));
        Emit("{\"event\":\"progress\"," + JsonPhone(r) + ",\"segment\":" + std::to_string(view.position) +
             ",\"segments\":" + std::to_string(view.range) + ",\"bytesPerSecond\":" + rate + "}");
      }
      break;
  }
}

void PhoneBoard::Box(int row, int text, const std::string& message) {
  std::lock_guard lock(mutex_);
  const PhoneRow& r = rows_[static_cast<std::size_t>(row)];
  switch (style_) {
    case BoardStyle::Json:
      Emit("{\"event\":\"box\"," + JsonPhone(r) + ",\"text\":" + std::to_string(text) +
           ",\"message\":" + JsonString(message) + "}");
      break;
    case BoardStyle::Plain: {
      std::string line = r.port;
      line += ": ";
      line += OneLine(message);
      Emit(line);
      break;
    }
    // The lines are redrawn in place; a box would scroll them away, and the
    // result names the box that ended the run.
    case BoardStyle::Terminal: break;
  }
}

void PhoneBoard::Finish(int row, PhoneResult result) {
  std::lock_guard lock(mutex_);
  PhoneRow& r = rows_[static_cast<std::size_t>(row)];
  // A result without a starting version takes the one SetBefore stored, if any. This must precede
  // the copy into the row, which the table reads.
  if (result.before.empty()) result.before = r.before;
  r.finished = true;
  r.phase = result.succeeded ? PhonePhase::Done : PhonePhase::Failed;
  r.result = result;
  switch (style_) {
    case BoardStyle::Terminal: Redraw(); break;
    case BoardStyle::Plain: Emit(FormatPhoneLine(r)); break;
    case BoardStyle::Json:
      Emit("{\"event\":\"result\"," + JsonPhone(r) + ",\"ok\":" + (result.succeeded ? "true" : "false") +
           ",\"text\":" + std::to_string(result.text) + ",\"message\":" + JsonString(result.message) +
           ",\"before\":" + JsonString(result.before) + ",\"after\":" + JsonString(result.after) +
           ",\"milliseconds\":" + std::to_string(result.taken.count()) + "}");
      break;
  }
}

void PhoneBoard::Note(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (style_ == BoardStyle::Json) {
    Emit("{\"event\":\"note\",\"message\":" + JsonString(text) + "}");
  } else {
    // Below the drawn lines, which are then drawn again under it.
    drawnLines_ = 0;
    Emit(text);
    if (style_ == BoardStyle::Terminal) Redraw();
  }
}

bool PhoneBoard::Close() {
  std::lock_guard lock(mutex_);
  const std::size_t succeeded = static_cast<std::size_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const PhoneRow& r) { return r.finished && r.result.succeeded; }));
  // A phone that never reached Finish counts as failed: three rows with two successes give failed
  // 1 and false. An empty board also gives false, though no result table is printed for it.
  const bool allSucceeded = !rows_.empty() && succeeded == rows_.size();
  if (style_ == BoardStyle::Json) {
    Emit("{\"event\":\"summary\",\"phones\":" + std::to_string(rows_.size()) +
         ",\"succeeded\":" + std::to_string(succeeded) + ",\"failed\":" + std::to_string(rows_.size() - succeeded) +
         ",\"ok\":" + (allSucceeded ? "true" : "false") + "}");
  } else if (!rows_.empty()) {
    Emit(StrCat("\n", FormatResultTable(rows_)));
  }
  return allSucceeded;
}

std::vector<PhoneRow> PhoneBoard::Rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

void PhoneBoard::Redraw() {
  std::string text;
  // Back to the first line drawn last time, then every line again.
  if (drawnLines_ > 0) text += StrCat("\x1b[", std::to_string(drawnLines_), "A");
  // The erase sequence clears what a longer earlier line left behind; the newline leaves the
  // cursor below the last row, which is where the next move up counts from.
  for (const auto& row : rows_) text += StrCat("\r", FormatPhoneLine(row), "\x1b[K\n");
  // Rows added since the last drawing make the block longer, so the next move up needs the new
  // count: after two rows grow to three, it is 3, not 2.
  drawnLines_ = static_cast<int>(rows_.size());
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

void PhoneBoard::Emit(const std::string& line) {
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  // Flushed per line so that a program reading the output through a pipe gets each event when it
  // happens.
  std::fflush(out_);
}

}  // namespace zr::tool
