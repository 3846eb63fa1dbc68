#pragma once
// DownloadSession: the download protocol on the engine's side. It sends the
// setup, write and finish requests, checks the phone's responses, resends
// on errors and time-outs and ends the run through the engine.

#include "upgrader/engine/EngineContext.h"
#include "upgrader/engine/EngineSeams.h"
#include "upgrader/engine/VersionRules.h"
#include "upgrader/engine/WriteRequestPipeline.h"
#include "upgrader/protocol/DownloadFrame.h"
#include "upgrader/protocol/DownloadRequests.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zr::upgrader {

class DownloadSession {
 public:
  DownloadSession(EngineContext& engine, IComPort& port, IImageSource& image);

  // The plan the version rules chose; kept until Reset.
  void SetPlan(const DownloadPlan& plan) { plan_ = plan; }
  const DownloadPlan& Plan() const { return plan_; }
  // Segment dump files (development mode's debug control).
  void ToggleDump() { dump_ = !dump_; }
  bool Dumping() const { return dump_; }

  // Sends the setup request; `phoneBootKnown` decides how the setup
  // response is read.
  void Start(bool phoneBootKnown);
  // One frame from the phone.
  void OnFrame(std::span<const std::uint8_t> frame);
  // A response timer expired.
  void OnResponseTimer() { Retransmit(); }
  // The run's state back to its start (the last request is kept). Stops the
  // worker that prepares write requests: call it before the image goes.
  void Reset();

 private:
  void SendSetup();
  void SendNextWrite();
  void SendFinish();
  void SendRequest(std::size_t length);
  void ArmResponseTimer(std::uint8_t cmd);
  void KillResponseTimer(std::uint8_t cmd);
  void Retransmit();
  void OnRefusedFrame(const ReceivedFrameCheck& check);
  void OnSetupResponse(std::span<const std::uint8_t> frame);
  void OnWriteResponse();
  void OnFinishResponse();
  bool AnswersOutstandingRequest(const FrameHeader& header) const;
  void EndStalledDownload();
  void DumpSegment(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> compressed) const;
  DownloadSource Source() const;

  EngineContext& engine_;
  IComPort& port_;
  IImageSource& image_;

  DownloadPlan plan_;
  bool dump_ = false;
  bool phoneBootKnown_ = false;
  std::uint32_t m_nCurDataCount = 0;  // the current segment (name kept from the Windows program)
  std::uint32_t retransmissionCount_ = 0;
  // Two request buffers: the port sends the latest request from its buffer on
  // a thread of its own until the next write starts, so the next request is
  // built in the spare one. The current one is kept for retransmission.
  std::vector<std::uint8_t>& SpareFrame() { return frames_[1 - current_]; }
  const std::vector<std::uint8_t>& CurrentFrame() const { return frames_[current_]; }

  std::array<std::vector<std::uint8_t>, 2> frames_;
  std::size_t current_ = 0;
  std::size_t transmitLength_ = 0;
  FrameHeader txHeader_;
  FrameHeader rxHeader_;
  SetupResponse setupResponse_;
  // Prepares the write requests ahead, from the setup request on.
  WriteRequestPipeline writes_;
};

}  // namespace zr::upgrader
