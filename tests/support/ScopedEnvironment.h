#pragma once
// Sets or clears one environment variable for a scope and puts the old value
// back afterwards, so tests that choose folders or watchers by environment
// leave the process as they found it.

#include <cstdlib>
#include <optional>
#include <string>

namespace zr::testing {

class ScopedEnvironment {
 public:
  // `value` empty: the variable is cleared.
  ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    Set(value);
  }
  ~ScopedEnvironment() { Set(saved_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::optional<std::string>& value) const {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace zr::testing
