#pragma once
// The registry as a .reg file: read afresh at every OpenKey, so that a
// program that rewrites the file (the phone simulator plugging phones in
// and out) is seen at once.

#include "platform/registry/Registry.h"

#include <mutex>
#include <string>

namespace zr::platform {

// Files larger than this are refused rather than read.
constexpr std::size_t kMaxRegFileBytes = 16 * 1024 * 1024;

class RegFileRegistry final : public IRegistry {
 public:
  explicit RegFileRegistry(std::string path);

  std::uint32_t OpenKey(std::u16string_view path, RegistryKey& key) override;
  std::vector<std::string> Problems() const override;

 private:
  std::string path_;
  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
};

}  // namespace zr::platform
