/*
 * Builds a key tree with hashed name lookup and converts it to plain nodes at the end. Each key
 * holds its entries in vectors, in order of arrival, and maps from folded name to position.
 * Removal empties the slot and drops the index entry, so adding the name again appends a new slot.
 * Finish moves everything out, after which Key references obtained earlier are no longer valid.
 */
#include "platform/registry/RegHiveBuilder.h"

namespace zr::platform {

namespace {

// The index key of a name: ASCII letters folded, as NamesEqual compares.
std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return folded;
}

}  // namespace

// Deleted entries stay as empty slots until Finish, so that positions in
// the indexes never shift.
struct RegHiveBuilder::Key {
  std::u16string name;
  std::vector<std::optional<RegValue>> values;
  std::unordered_map<std::u16string, std::size_t> valueIndex;
  std::vector<std::unique_ptr<Key>> subkeys;
  std::unordered_map<std::u16string, std::size_t> subkeyIndex;

  // Consumes the key: names and values are moved, not copied. The indexes hold live entries only,
  // so their sizes are the exact counts to reserve, while the vectors may also contain empty
  // slots.
  std::unique_ptr<RegKeyNode> ToNode() {
    auto node = std::make_unique<RegKeyNode>(std::move(name));
    node->values.reserve(valueIndex.size());
    for (auto& v : values)
      if (v) node->values.push_back(std::move(*v));
    node->subkeys.reserve(subkeyIndex.size());
    for (auto& k : subkeys)
      if (k) node->subkeys.push_back(k->ToNode());
    return node;
  }
};

RegHiveBuilder::RegHiveBuilder(std::u16string hiveName) : root_(std::make_unique<Key>()) {
  root_->name = std::move(hiveName);
}

RegHiveBuilder::~RegHiveBuilder() = default;

RegHiveBuilder::Key& RegHiveBuilder::Root() { return *root_; }

RegHiveBuilder::Key& RegHiveBuilder::Subkey(Key& parent, std::u16string_view name) {
  // The current size is the position the new entry will get, so the push_back below must follow
  // before anything else is added.
  const auto [it, added] = parent.subkeyIndex.try_emplace(Folded(name), parent.subkeys.size());
  // An existing key keeps the spelling it was first created with.
  if (!added) return *parent.subkeys[it->second];
  parent.subkeys.push_back(std::make_unique<Key>());
  parent.subkeys.back()->name = name;
  return *parent.subkeys.back();
}

// An empty path yields the root. Empty parts are looked up as names, not skipped as in
// RegKeyNode::SubkeyAt.
RegHiveBuilder::Key* RegHiveBuilder::Find(const std::vector<std::u16string_view>& path) {
  Key* key = root_.get();
  for (auto part : path) {
    const auto it = key->subkeyIndex.find(Folded(part));
    if (it == key->subkeyIndex.end()) return nullptr;
    key = key->subkeys[it->second].get();
  }
  return key;
}

void RegHiveBuilder::RemoveSubkey(Key& parent, std::u16string_view name) {
  const auto it = parent.subkeyIndex.find(Folded(name));
  if (it == parent.subkeyIndex.end()) return;
  // Destroys the whole subtree, so references to keys in it dangle.
  parent.subkeys[it->second].reset();
  parent.subkeyIndex.erase(it);
}

void RegHiveBuilder::SetValue(Key& key, RegValue value) {
  const auto [it, added] = key.valueIndex.try_emplace(Folded(value.name), key.values.size());
  if (added) {
    key.values.emplace_back(std::move(value));
  } else {
    // The whole value is replaced, including the spelling of its name, but its position stays.
    key.values[it->second] = std::move(value);
  }
}

void RegHiveBuilder::RemoveValue(Key& key, std::u16string_view name) {
  const auto it = key.valueIndex.find(Folded(name));
  if (it == key.valueIndex.end()) return;
  key.values[it->second].reset();
  key.valueIndex.erase(it);
}

std::shared_ptr<RegKeyNode> RegHiveBuilder::Finish() {
  std::shared_ptr<RegKeyNode> hive = root_->ToNode();
  // A fresh root keeps the builder usable, but it has no name: the one given to the constructor
  // went with the finished hive.
  root_ = std::make_unique<Key>();
  return hive;
}

}  // namespace zr::platform
