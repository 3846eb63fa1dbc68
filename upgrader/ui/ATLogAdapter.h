#pragma once
// The engine's AT log seam in front of a CATLog: Log() and Show() may be
// called from any thread (the engine's). They go into the adapter's own
// locked queue, in the order they were made, and a wake that carries nothing
// has the window's GUI thread take them from there. Lines are stamped when
// they are logged, and lines that pile up before the GUI thread gets to them
// are appended as one edit.
//
// Create and destroy the adapter on the GUI thread; the engine must have
// stopped using it before it is destroyed.

#include "upgrader/engine/EngineSeams.h"

#include <memory>

namespace zr::upgrader {

class CATLog;

class CATLogAdapter final : public IAtLog {
 public:
  explicit CATLogAdapter(CATLog& window);
  ~CATLogAdapter() override;
  CATLogAdapter(const CATLogAdapter&) = delete;
  CATLogAdapter& operator=(const CATLogAdapter&) = delete;

  void Log(const LogLine& line) override;
  void Show(bool visible) override;

 private:
  struct Queue;
  std::unique_ptr<Queue> queue_;
};

}  // namespace zr::upgrader
