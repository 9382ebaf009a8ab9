/*
 * Turns a failed file operation into the exception that reports it: ThrowFileError maps the errno
 * value to a DOS number, words the system's reason and throws a DosError whose message joins
 * number, operation, file and reason. The file name passes through PrintableName on its way into
 * the message.
 */
#include "files/dos_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kx {
namespace {

const char* OperationName(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
      return "open";
    case FileOp::kCreate:
      return "create";
    case FileOp::kRead:
      return "read";
    case FileOp::kWrite:
      return "write";
    case FileOp::kFlush:
      return "flush";
    case FileOp::kClose:
      return "close";
    case FileOp::kRename:
      return "rename";
    case FileOp::kRemove:
      return "remove";
    case FileOp::kStat:
      return "examine";
  }
  return "access";
}

}  // namespace

std::string PrintableName(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Plain char may be signed; without the cast, bytes from 128 up, such as those of UTF-8 names,
    // would count as below 32 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      // Room for the backslash, the x, two hex digits and the terminating zero: byte 27 becomes
      // \x1B.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

DosError::DosError(int code, FileOp op, std::string_view file)
    : std::runtime_error("Runtime error " + std::to_string(code) + ": " + OperationName(op) + " " +
                         PrintableName(file)),
      code_(code) {}

DosError::DosError(int code, FileOp op, std::string_view file, std::string_view reason)
    : std::runtime_error(DosError(code, op, file).what() + (" (" + std::string(reason) + ")")),
      code_(code) {}

int DosCodeFromErrno(int errno_value, FileOp op) {
  switch (errno_value) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case EBUSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    case ENOMEM:
      return kOutOfMemory;
    default:
      // Only here does `op` matter: EIO gives 100 for a read and 101 for anything else, an open
      // included.
      return op == FileOp::kRead ? kDiskReadError : kDiskWriteError;
  }
}

std::string SystemReason(int errno_value) {
  std::string reason = std::strerror(errno_value);
  // A second capital marks an abbreviation, which stays as it is; "No space left" becomes "no
  // space left".
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      (reason.size() < 2 || !(reason[1] >= 'A' && reason[1] <= 'Z'))) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

void ThrowFileError(int errno_value, FileOp op, std::string_view file) {
  throw DosError(DosCodeFromErrno(errno_value, op), op, file, SystemReason(errno_value));
}

}  // namespace kx
