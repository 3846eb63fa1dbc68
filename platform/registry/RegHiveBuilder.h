#pragma once
// Builds a hive key by key and value by value in time linear in what it is
// given: names are found through hash indexes instead of the linear search
// of RegKeyNode, so that a key with tens of thousands of values or subkeys
// costs no more per entry than a small one. Order and replacement follow
// RegKeyNode (file order; a value set again keeps its place; a deleted entry
// that comes back goes to the end).

#include "platform/registry/RegistryTree.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zr::platform {

class RegHiveBuilder {
 public:
  struct Key;

  explicit RegHiveBuilder(std::u16string hiveName);
  ~RegHiveBuilder();
  RegHiveBuilder(const RegHiveBuilder&) = delete;
  RegHiveBuilder& operator=(const RegHiveBuilder&) = delete;

  Key& Root();
  // Finds or creates the subkey.
  Key& Subkey(Key& parent, std::u16string_view name);
  // Null when the path (relative to the root) does not exist.
  Key* Find(const std::vector<std::u16string_view>& path);
  void RemoveSubkey(Key& parent, std::u16string_view name);
  void SetValue(Key& key, RegValue value);
  void RemoveValue(Key& key, std::u16string_view name);

  // The finished hive; the builder is empty afterwards.
  std::shared_ptr<RegKeyNode> Finish();

 private:
  std::unique_ptr<Key> root_;
};

}  // namespace zr::platform
