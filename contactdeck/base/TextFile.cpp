/*
 * Turns bytes into lines and text into CR LF files. ReadLine takes bytes straight from the
 * stream's buffer, so the stream's own eof and fail flags are not what ends a read. On the writing
 * side Open must come before Write, and Close puts the file in place.
 */
#include "contactdeck/base/TextFile.h"

#include <sys/stat.h>

namespace zr::contactdeck {

TextLineReader::TextLineReader(std::istream& in, std::size_t maxLineBytes) : in_(in), maxLineBytes_(maxLineBytes) {}

bool TextLineReader::ReadLine(std::string& line) {
  line.clear();
  truncated_ = false;
  std::streambuf* buffer = in_.rdbuf();
  if (!buffer) return false;
  using Traits = std::char_traits<char>;
  Traits::int_type c = buffer->sbumpc();
  if (Traits::eq_int_type(c, Traits::eof())) return false;
  bool overflow = false;
  // One byte beyond the limit is kept so a CR just before the line feed
  // can still be told apart from an overlong line.
  while (!Traits::eq_int_type(c, Traits::eof()) && Traits::to_char_type(c) != '\n') {
    // With a limit of 4, "abcd" CR LF is held as 5 bytes, loses its CR below and counts as whole;
    // "abcde" LF also holds 5 but is cut to "abcd" and marked truncated.
    if (line.size() <= maxLineBytes_)
      line.push_back(Traits::to_char_type(c));
    else
      overflow = true;
    c = buffer->sbumpc();
  }
  const bool endedByLineFeed = !Traits::eq_int_type(c, Traits::eof());
  if (endedByLineFeed && !overflow && !line.empty() && line.back() == '\r') line.pop_back();
  if (overflow || line.size() > maxLineBytes_) {
    truncated_ = true;
    line.resize(maxLineBytes_);
  }
  return true;
}

TextFileReader::TextFileReader(const std::string& path, std::size_t maxLineBytes)
    : file_(path, std::ios::in | std::ios::binary), reader_(file_, maxLineBytes) {}

bool TextFileWriter::Open(const std::string& path) { return file_.Open(path); }

bool TextFileWriter::Write(std::string_view text) {
  if (!file_.IsOpen()) return false;
  // One write for the whole text: the CR LF form is built first.
  std::string converted;
  converted.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    // Expects bare line feeds: "\r\n" in `text` would come out as "\r\r\n".
    if (c == '\n') converted.push_back('\r');
    converted.push_back(c);
  }
  return file_.Write(converted);
}

bool TextFileWriter::Close() { return file_.Commit(); }

bool WriteTextFile(const std::string& path, std::string_view text) {
  TextFileWriter writer;
  if (!writer.Open(path)) return false;
  const bool written = writer.Write(text);
  // Close stands first so that it runs even after a failed Write.
  return writer.Close() && written;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace zr::contactdeck
