// The one error type of both programs: a failed file operation, carried to `main` with the DOS
// run-time error number that becomes the exit code.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kx {

// DOS run-time error numbers the programs report.
enum DosErrorCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kOutOfMemory = 203,
};

// What was being done when a file operation failed; decides the number for errors such as EIO.
enum class FileOp { kOpen, kCreate, kRead, kWrite, kFlush, kClose, kRename, kRemove, kStat };

class DosError : public std::runtime_error {
 public:
  // `what()` reads "Runtime error N: <operation> <file>", with control characters of the file
  // name shown as escapes so that the report is safe to print on a terminal.
  DosError(int code, FileOp op, std::string_view file);
  // As above, followed by " (<reason>)", for a failure that the number alone does not explain.
  DosError(int code, FileOp op, std::string_view file, std::string_view reason);

  int code() const { return code_; }

 private:
  int code_;
};

// A stop a program makes itself rather than a failed file operation: a run already at work, a
// tree that belongs to another user, a file someone changed under the run. The message says what
// was found and what to do; the program ends with exit code 1 (kRefusalCode).
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int kRefusalCode = 1;

// Maps an errno value to the nearest DOS error number for the given operation.
int DosCodeFromErrno(int errno_value, FileOp op);

// The system's words for `errno_value` as they read inside a sentence: "no space left on device".
std::string SystemReason(int errno_value);

// Throws the DosError for `errno_value`, the system's reason beside the number: "Runtime error
// 101: write ./HVSTWSEC.D8A (no space left on device)". This is the only place errno becomes an
// error.
[[noreturn]] void ThrowFileError(int errno_value, FileOp op, std::string_view file);

// Returns `text` with every byte below 32 and 127 written as \xNN, for reports on a terminal.
std::string PrintableName(std::string_view text);

}  // namespace kx
