#pragma once
// The main dialog's doors to the older ZR phone's upgrade: START with a
// legacy phone counted, and the legacy image check of the automatic
// continuation. The legacy path plugs in here; until it does, NoLegacyPath
// does nothing.

namespace zr::upgrader {

class ILegacyPath {
 public:
  virtual ~ILegacyPath() = default;
  // START's third case: a legacy phone was counted.
  virtual void Start() = 0;
  // The automatic continuation found one legacy phone: check the image.
  virtual void ImageCheck() = 0;
};

class NoLegacyPath final : public ILegacyPath {
 public:
  void Start() override {}
  void ImageCheck() override {}
};

}  // namespace zr::upgrader
