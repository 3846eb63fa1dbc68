#pragma once
// Follows one run of the upgrade engine, from the dialog's side, to its
// real end. The engine shows boxes while a run goes on: a version rule that
// a force option overrides posts its refusal text with the buttons enabled,
// and the upgrade continues. A box is therefore never an end by itself; the
// run is over when
//  - WM_USER_END arrives (the upgrade completed),
//  - the search result of a device check has been answered, or
//  - the engine, asked on its own thread after a button message, is idle.

namespace zr::tool {

enum class RunKind { Upgrade, DeviceCheck };
enum class RunOutcome { Running, Completed, Ended };

// The engine's run state, read on the engine's thread.
struct EngineActivity {
  bool upgradeRequested = false;
  bool deviceCheck = false;
  bool imageLoaded = false;  // the engine holds a checked image in memory
};

// True when no run is under way and none goes on without a new request:
// Disconnect has reset the run state, or the start of an upgrade was refused
// by the image check (which leaves no image loaded and starts nothing).
bool EngineIdle(const EngineActivity& activity);

class RunEnd {
 public:
  explicit RunEnd(RunKind kind = RunKind::Upgrade) : kind_(kind) {}

  // A button message arrived; true when the engine is to be asked whether
  // it is idle (its answer comes back through OnEngineReport).
  bool OnButtons() const { return !Over(); }
  void OnUpgradeEnd();
  void OnSearchResult();
  void OnEngineReport(bool idle);

  RunOutcome Outcome() const { return outcome_; }
  bool Over() const { return outcome_ != RunOutcome::Running; }

 private:
  void End();

  RunKind kind_;
  RunOutcome outcome_ = RunOutcome::Running;
};

}  // namespace zr::tool
