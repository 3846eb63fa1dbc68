#pragma once
// Writes a file so that its readers only ever see the old content or the
// whole new content: the bytes go to a temporary file beside the target
// (same folder, so the rename stays on one file system), which is flushed
// to the disk and then renamed over the target. A writer that is abandoned,
// fails or is destroyed before Commit removes its temporary file and leaves
// the target exactly as it was.

#include <string>
#include <string_view>

namespace zr::platform {

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Starts a new content for `target` (for a symbolic link, the file it
  // names, so the link stays). An open writer is abandoned first. Only a
  // regular file (or none) is replaced.
  // False (errno kept in LastErrno) when no temporary file could be made.
  [[nodiscard]] bool Open(const std::string& target);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends bytes; false once any write failed (the commit then fails too).
  [[nodiscard]] bool Write(std::string_view bytes);
  // Flushes the temporary file to the disk and renames it over the target.
  // False when anything failed; the target is then unchanged and the
  // temporary file gone.
  [[nodiscard]] bool Commit();
  // Drops the new content: the temporary file is removed.
  void Abandon();

  const std::string& Target() const { return target_; }
  const std::string& TemporaryPath() const { return temporary_; }
  int LastErrno() const { return lastErrno_; }

 private:
  void Fail();

  int fd_ = -1;
  bool failed_ = false;
  int lastErrno_ = 0;
  std::string target_;
  std::string temporary_;
};

// Writes the whole of `bytes` to `target` through an AtomicFileWriter.
[[nodiscard]] bool WriteFileAtomically(const std::string& target, std::string_view bytes);

}  // namespace zr::platform
