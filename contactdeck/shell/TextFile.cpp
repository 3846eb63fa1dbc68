/*
 * Reads text line by line with a cap on the bytes kept, and writes text with CR LF line ends.
 * Files are opened in binary mode on both sides, so the CR is removed and added here alone.
 */
#include "contactdeck/shell/TextFile.h"

#include <sys/stat.h>

namespace zr::contactdeck {

TextLineReader::TextLineReader(std::istream& in, std::size_t maxLineBytes) : in_(in), maxLineBytes_(maxLineBytes) {}

// Reads the stream's buffer directly, so the return value, not the stream's state flags, tells the
// end. An empty line gives true with empty text, and a last line without a line feed still counts.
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
    // With a limit of 4, "abcd" and CR keep 5 bytes, lose the CR and are whole; "abcde" keeps 5
    // too and is cut to "abcd" as truncated.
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

bool TextFileWriter::Open(const std::string& path) {
  if (file_.is_open()) file_.close();
  file_.clear();
  file_.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
  return file_.is_open();
}

// Expects bare line feeds: a CR already before one is written as it is and followed by CR LF.
bool TextFileWriter::Write(std::string_view text) {
  if (!file_.is_open()) return false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      file_.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
      break;
    }
    file_.write(text.data() + start, static_cast<std::streamsize>(lf - start));
    file_.write("\r\n", 2);
    start = lf + 1;
  }
  return static_cast<bool>(file_);
}

bool TextFileWriter::Close() {
  if (!file_.is_open()) return false;
  file_.flush();
  const bool ok = static_cast<bool>(file_);
  file_.close();
  return ok && !file_.fail();
}

bool WriteTextFile(const std::string& path, std::string_view text) {
  TextFileWriter writer;
  if (!writer.Open(path)) return false;
  const bool written = writer.Write(text);
  // Close stands first so that it also runs after a failed write.
  return writer.Close() && written;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace zr::contactdeck
