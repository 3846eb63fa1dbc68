/*
 * Implements the in-memory key tree and the read-only handles through which callers query it.
 * Names are compared without regard to ASCII case and searched linearly, in stored order. A handle
 * pairs a shared hive with a pointer to one of its nodes; its methods first reject a closed
 * handle, then return a Windows error code and fill the output only on success. Paths are split at
 * backslashes and walked one subkey at a time.
 */
#include "platform/registry/Registry.h"

#include <algorithm>

namespace zr::platform {

namespace {

// Letters outside ASCII are left alone, so ä and Ä are different names. RegHiveBuilder folds its
// index keys the same way, and the two must agree, or names it keeps apart would collide in
// lookups here.
char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  // The length test must come first, because std::equal is given no end for b and would read past
  // a shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

// Keeps empty parts for the callers to judge: "A\B" gives A and B, "A\" gives A and an empty part,
// and an empty path gives one empty part. The views point into the caller's text, which must
// outlive them.
std::vector<std::u16string_view> SplitKeyPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(u'\\', start);
    parts.push_back(path.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

const RegKeyNode* RegKeyNode::FindSubkey(std::u16string_view keyName) const {
  for (const auto& k : subkeys)
    if (NamesEqual(k->name, keyName)) return k.get();
  return nullptr;
}

RegKeyNode* RegKeyNode::FindSubkey(std::u16string_view keyName) {
  // Casting const away is sound because this overload is called on a non-const node, which owns
  // its subkeys.
  return const_cast<RegKeyNode*>(static_cast<const RegKeyNode*>(this)->FindSubkey(keyName));
}

const RegValue* RegKeyNode::FindValue(std::u16string_view valueName) const {
  for (const auto& v : values)
    if (NamesEqual(v.name, valueName)) return &v;
  return nullptr;
}

RegKeyNode& RegKeyNode::Subkey(std::u16string_view keyName) {
  if (RegKeyNode* found = FindSubkey(keyName)) return *found;
  // Nodes are held by pointer, so growing the vector does not move existing ones and references to
  // them stay valid.
  subkeys.push_back(std::make_unique<RegKeyNode>(std::u16string(keyName)));
  return *subkeys.back();
}

// Creates whatever is missing along the way. Empty parts are skipped, so an empty path returns
// this node itself.
RegKeyNode& RegKeyNode::SubkeyAt(std::u16string_view path) {
  RegKeyNode* node = this;
  for (auto part : SplitKeyPath(path))
    if (!part.empty()) node = &node->Subkey(part);
  return *node;
}

void RegKeyNode::SetValue(RegValue value) {
  for (auto& v : values)
    if (NamesEqual(v.name, value.name)) {
      // Overwrites in place, so a value set again keeps its position but takes the new spelling of
      // its name.
      v = std::move(value);
      return;
    }
  values.push_back(std::move(value));
}

void RegKeyNode::SetString(std::u16string_view valueName, std::u16string_view text) {
  RegValue v;
  v.name = valueName;
  v.type = kRegSz;
  v.text = text;
  SetValue(std::move(v));
}

void RegKeyNode::SetDword(std::u16string_view valueName, std::uint32_t number) {
  RegValue v;
  v.name = valueName;
  v.type = kRegDword;
  v.number = number;
  SetValue(std::move(v));
}

bool RegKeyNode::RemoveValue(std::u16string_view valueName) {
  const auto it =
      std::find_if(values.begin(), values.end(), [&](const RegValue& v) { return NamesEqual(v.name, valueName); });
  if (it == values.end()) return false;
  // Later values move down by one, so indexes and pointers from FindValue must not be kept across
  // a removal.
  values.erase(it);
  return true;
}

bool RegKeyNode::RemoveSubkey(std::u16string_view keyName) {
  const auto it = std::find_if(subkeys.begin(), subkeys.end(),
                               [&](const std::unique_ptr<RegKeyNode>& k) { return NamesEqual(k->name, keyName); });
  if (it == subkeys.end()) return false;
  subkeys.erase(it);
  return true;
}

// The node must belong to the given hive: the raw pointer stays valid only because the shared
// pointer keeps the tree alive.
RegistryKey::RegistryKey(std::shared_ptr<const RegKeyNode> hive, const RegKeyNode* node)
    : hive_(std::move(hive)), node_(node) {}

void RegistryKey::Close() {
  node_ = nullptr;
  hive_.reset();
}

std::uint32_t RegistryKey::QueryInfo(std::uint32_t& subkeyCount, std::uint32_t& valueCount) const {
  if (!node_) return kErrorInvalidHandle;
  subkeyCount = static_cast<std::uint32_t>(node_->subkeys.size());
  valueCount = static_cast<std::uint32_t>(node_->values.size());
  return kErrorSuccess;
}

// Callers count up from 0 until kErrorNoMoreItems; with two values, indexes 0 and 1 succeed and 2
// ends the walk.
std::uint32_t RegistryKey::EnumValue(std::uint32_t index, RegValue& value) const {
  if (!node_) return kErrorInvalidHandle;
  if (index >= node_->values.size()) return kErrorNoMoreItems;
  value = node_->values[index];
  return kErrorSuccess;
}

std::uint32_t RegistryKey::EnumKey(std::uint32_t index, std::u16string& name) const {
  if (!node_) return kErrorInvalidHandle;
  if (index >= node_->subkeys.size()) return kErrorNoMoreItems;
  name = node_->subkeys[index]->name;
  return kErrorSuccess;
}

std::uint32_t RegistryKey::QueryValue(std::u16string_view name, RegValue& value) const {
  if (!node_) return kErrorInvalidHandle;
  const RegValue* found = node_->FindValue(name);
  if (!found) return kErrorFileNotFound;
  value = *found;
  return kErrorSuccess;
}

std::uint32_t RegistryKey::QueryString(std::u16string_view name, std::u16string& text) const {
  if (!node_) return kErrorInvalidHandle;
  const RegValue* found = node_->FindValue(name);
  if (!found) return kErrorFileNotFound;
  // Both string types are returned as stored; variables in an expandable string are not expanded
  // here.
  if (found->type != kRegSz && found->type != kRegExpandSz) return kErrorUnsupportedType;
  text = found->text;
  return kErrorSuccess;
}

std::uint32_t RegistryKey::QueryDword(std::u16string_view name, std::uint32_t& number) const {
  if (!node_) return kErrorInvalidHandle;
  const RegValue* found = node_->FindValue(name);
  if (!found) return kErrorFileNotFound;
  if (found->type != kRegDword) return kErrorUnsupportedType;
  if (found->dwordInBytes) return kErrorInvalidData;  // not 4 bytes long
  number = found->number;
  return kErrorSuccess;
}

// The walk starts at this key, so an empty path opens the same key again. On failure the caller's
// key is left as it was.
std::uint32_t RegistryKey::OpenSubKey(std::u16string_view path, RegistryKey& key) const {
  if (!node_) return kErrorInvalidHandle;
  const RegKeyNode* node = node_;
  for (auto part : SplitKeyPath(path)) {
    if (part.empty()) continue;  // "A\\\\B" and a trailing backslash, as Windows tolerates
    node = node->FindSubkey(part);
    if (!node) return kErrorFileNotFound;
  }
  // The new handle is complete before it is assigned, so a key may be passed as its own output to
  // descend in place.
  key = RegistryKey(hive_, node);
  return kErrorSuccess;
}

std::uint32_t OpenKeyInHive(const std::shared_ptr<const RegKeyNode>& hive, std::u16string_view path, RegistryKey& key) {
  // Closing first means that a failed opening leaves no earlier key in the caller's hands, unlike
  // OpenSubKey.
  key.Close();
  // A source that could not be read passes a null hive and so looks like a missing key.
  if (!hive) return kErrorFileNotFound;
  return RegistryKey(hive, hive.get()).OpenSubKey(path, key);
}

}  // namespace zr::platform
