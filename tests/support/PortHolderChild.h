#pragma once
// A child process that holds a port, as another program would: it opens the
// device, takes the lock every opener through the serial layer takes, names
// itself and waits until it is ended. Between fork and its end the child
// makes only async-signal-safe calls, so forking a threaded test is safe.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zr::testing {

class PortHolderChild {
 public:
  // `name` is at most 15 characters (the kernel's command name).
  PortHolderChild(const std::string& devicePath, const char* name) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
      ::prctl(PR_SET_NAME, name, 0, 0, 0);
      [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = '0';
    holding_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
  }
  ~PortHolderChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  PortHolderChild(const PortHolderChild&) = delete;
  PortHolderChild& operator=(const PortHolderChild&) = delete;

  bool Holding() const { return holding_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace zr::testing
