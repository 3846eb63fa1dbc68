#include "platform/registry/RegFileRegistry.h"

#include "platform/registry/RegFileParser.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zr::platform {

RegFileRegistry::RegFileRegistry(std::string path) : path_(std::move(path)) {}

namespace {

// Reads the file whole; an error text when it cannot be read.
std::string ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read registry file " + path + ": " + std::strerror(errno);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return "cannot read registry file " + path;
  if (static_cast<std::uint64_t>(size) > kMaxRegFileBytes) return "registry file " + path + " is too large";
  in.seekg(0, std::ios::beg);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The file may have grown between the two looks.
  if (bytes.size() > kMaxRegFileBytes) return "registry file " + path + " is too large";
  return {};
}

}  // namespace

std::uint32_t RegFileRegistry::OpenKey(std::u16string_view path, RegistryKey& key) {
  std::string bytes;
  std::string error = ReadFile(path_, bytes);
  RegFileContent content;
  if (error.empty()) {
    content = ParseRegFile(bytes);
    for (auto& p : content.problems) p = path_ + ": " + p;
  } else {
    content.problems.push_back(std::move(error));
  }
  {
    std::lock_guard lock(mutex_);
    problems_ = std::move(content.problems);
  }
  return OpenKeyInHive(content.hive, path, key);
}

std::vector<std::string> RegFileRegistry::Problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

}  // namespace zr::platform
