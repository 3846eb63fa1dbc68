#pragma once
// The editor's text files keep their Windows form so they stay exchangeable
// with Windows users: written line feeds become CR LF on disk, and reading
// takes CR LF (or a lone LF) as one line end. Paths are native byte strings.

#include "platform/os/AtomicFileWriter.h"

#include <cstddef>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>

namespace zr::contactdeck {

// Reads lines from a byte stream the way a text-mode file reads them.
class TextLineReader {
 public:
  // Lines longer than `maxLineBytes` keep their first `maxLineBytes` bytes;
  // the rest of such a line is skipped (so a huge file without line feeds
  // never has to fit in memory).
  static constexpr std::size_t kDefaultMaxLineBytes = 1 << 20;

  explicit TextLineReader(std::istream& in, std::size_t maxLineBytes = kDefaultMaxLineBytes);

  // The next line without its line end; false at the end of the input.
  bool ReadLine(std::string& line);

  // True when the line last read was longer than the limit.
  bool LastLineTruncated() const { return truncated_; }

 private:
  std::istream& in_;
  std::size_t maxLineBytes_;
  bool truncated_ = false;
};

// A file opened for reading in text mode; reads as empty when it cannot be
// opened.
class TextFileReader {
 public:
  explicit TextFileReader(const std::string& path, std::size_t maxLineBytes = TextLineReader::kDefaultMaxLineBytes);
  bool IsOpen() const { return file_.is_open(); }
  bool ReadLine(std::string& line) { return reader_.ReadLine(line); }
  bool LastLineTruncated() const { return reader_.LastLineTruncated(); }

 private:
  std::ifstream file_;
  TextLineReader reader_;
};

// A file written in text mode. The text goes to a temporary file beside
// the target, which replaces the target only at Close: a write that fails
// or stops half-way leaves the previous file as it was.
class TextFileWriter {
 public:
  TextFileWriter() = default;
  explicit TextFileWriter(const std::string& path) { (void)Open(path); }  // callers test IsOpen()

  [[nodiscard]] bool Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  // Writes `text` with every "\n" as "\r\n". False when the write failed.
  [[nodiscard]] bool Write(std::string_view text);
  // Puts the new text in place of the target; false when anything written
  // was lost (the target then keeps its previous content).
  [[nodiscard]] bool Close();
  // Drops what was written; the target keeps its previous content.
  void Abandon() { file_.Abandon(); }

 private:
  platform::AtomicFileWriter file_;
};

// Writes a whole text-mode file (replacing it only once complete); false
// when it could not be written.
[[nodiscard]] bool WriteTextFile(const std::string& path, std::string_view text);

// True when a file or folder exists at `path`.
bool PathExists(const std::string& path);

}  // namespace zr::contactdeck
