#pragma once
// Tasks of the data-exchange thread and the channel notifications that
// become them.

#include "modemlink/AtResponse.h"

#include <cstdint>
#include <optional>

namespace zr::contactdeck {

enum TransferTask : std::int16_t {
  TASK_DECIDE = 0,
  TASK_AB_LINE = 1,
  TASK_GP_LINE = 2,
  TASK_AB_ACK = 3,
  TASK_AB_NAK = 4,
  TASK_GP_ACK = 5,
  TASK_GP_NAK = 6,
};

// Posted by the data-exchange thread when a transfer ends early; the owner
// window shows CDataExchange::Problem() (boxes live on its thread only).
constexpr std::int32_t MSG_PROBLEM = 2004;

// Requested actions.
constexpr std::int32_t kActionNone = 0;
constexpr std::int32_t kActionSave = 1;
constexpr std::int32_t kActionOverwrite = 2;

// The task a WM_AT_RESPONSE notification (kind, result) makes, if any:
// downloaded lines and upload replies ("ACK" or anything else).
inline std::optional<TransferTask> TaskForResponse(std::int32_t kind, std::int32_t result) {
  switch (kind) {
    case EXECUTION_AT_MMI_AB_DOWN:
      if (result == RESULT_AB_DATA) return TASK_AB_LINE;
      return std::nullopt;
    case EXECUTION_AT_MMI_GP_DOWN:
      if (result == RESULT_GP_DATA) return TASK_GP_LINE;
      return std::nullopt;
    case EXECUTION_AT_MMI_AB_UP: return result == RESULT_OK ? TASK_AB_ACK : TASK_AB_NAK;
    case EXECUTION_AT_MMI_GP_UP: return result == RESULT_OK ? TASK_GP_ACK : TASK_GP_NAK;
    default: return std::nullopt;
  }
}

}  // namespace zr::contactdeck
