#include "platform/core/WinError.h"

#include <cerrno>

namespace zr::platform {

// The table is documented with the serial devices; keep them in step.
std::uint32_t ErrnoToWinError(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EBUSY:        // TIOCEXCL refuses a second opener with EBUSY
    case EWOULDBLOCK:  // the advisory lock is held by another opener
      return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENOTTY:
    case ENOSYS: return kErrorInvalidFunction;
    case EOPNOTSUPP: return kErrorNotSupported;
    case EINVAL: return kErrorInvalidParameter;
    case EPIPE: return kErrorBrokenPipe;
    case ENOSPC: return kErrorDiskFull;
    case ETIMEDOUT: return kErrorSemTimeout;
    case ECANCELED:
    case EINTR: return kErrorOperationAborted;
    case ENXIO:
    case ENODEV: return kErrorDeviceNotConnected;
    default:  // EIO and the rest
      return kErrorGenFailure;
  }
}

}  // namespace zr::platform
