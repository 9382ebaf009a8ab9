#include "console/clock.h"

#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "console/stop_request.h"

namespace kx {
namespace {

// The signals that end the program while a pause listens for a key. Their handlers put the
// terminal's modes back and pass the signal on to the handlers they replaced.
constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back: written before the handlers are set.
int g_key_fd = -1;
termios g_saved_modes{};
std::array<struct sigaction, kStopSignals.size()> g_replaced{};
std::array<volatile sig_atomic_t, kStopSignals.size()> g_caught{};

void RestoreModesAndPassOn(int signal_number) {
  if (g_key_fd >= 0) ::tcsetattr(g_key_fd, TCSANOW, &g_saved_modes);
  for (size_t i = 0; i < kStopSignals.size(); ++i) {
    if (kStopSignals[i] != signal_number) continue;
    ::sigaction(signal_number, &g_replaced[i], nullptr);
    g_caught[i] = false;
  }
  // Blocked until this handler returns; then the replaced handler, or the default, has it.
  ::raise(signal_number);
}

// The terminal `fd` reading keys one at a time without echo, for as long as this lives. Not
// listening when `fd` is no terminal or the program is not in its foreground: changing the modes
// from the background would stop the program.
class KeyListener {
 public:
  explicit KeyListener(int fd) {
    if (fd < 0 || !::isatty(fd) || ::tcgetpgrp(fd) != ::getpgrp()) return;
    termios modes{};
    if (::tcgetattr(fd, &modes) != 0) return;
    g_saved_modes = modes;
    g_key_fd = fd;
    for (size_t i = 0; i < kStopSignals.size(); ++i) {
      struct sigaction current {};
      ::sigaction(kStopSignals[i], nullptr, &current);
      // A signal ignored (nohup) stays ignored.
      g_caught[i] = current.sa_handler != SIG_IGN;
      if (!g_caught[i]) continue;
      struct sigaction action {};
      action.sa_handler = RestoreModesAndPassOn;
      sigemptyset(&action.sa_mask);
      ::sigaction(kStopSignals[i], &action, &g_replaced[i]);
    }
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    // TCSAFLUSH drops what was typed before: only a key pressed during the pause ends it.
    fd_ = ::tcsetattr(fd, TCSAFLUSH, &modes) == 0 ? fd : -1;
    if (fd_ < 0) Restore();
  }
  ~KeyListener() {
    if (fd_ >= 0) Restore();
  }
  KeyListener(const KeyListener&) = delete;
  KeyListener& operator=(const KeyListener&) = delete;

  bool listening() const { return fd_ >= 0; }

 private:
  void Restore() {
    ::tcsetattr(g_key_fd, TCSANOW, &g_saved_modes);
    for (size_t i = 0; i < kStopSignals.size(); ++i) {
      if (g_caught[i]) ::sigaction(kStopSignals[i], &g_replaced[i], nullptr);
      g_caught[i] = false;
    }
    g_key_fd = -1;
  }

  int fd_ = -1;
};

}  // namespace

TimeOfDay SystemClock::Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_usec / 10000)};
}

int64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SystemClock::Pause(int milliseconds) {
  // A program asked to stop has no one to wait for: it goes on to its next stopping point.
  if (milliseconds <= 0 || StopRequested() != 0) return;
  const int64_t end = MonotonicMilliseconds() + milliseconds;
  KeyListener keys(key_fd_);
  for (;;) {
    const int64_t left = end - MonotonicMilliseconds();
    if (left <= 0) return;
    // A key, a terminal that is gone or the time ends the pause.
    int woken = 0;
    if (keys.listening()) {
      pollfd key{key_fd_, POLLIN, 0};
      const int ready = ::poll(&key, 1, static_cast<int>(left));
      if (ready == 1 && (key.revents & POLLIN) != 0) {
        char pressed[64];
        (void)!::read(key_fd_, pressed, sizeof pressed);
      }
      if (ready >= 0) return;
      woken = errno;
    } else {
      // nanosleep, not sleep_for, which would sleep on after a signal's handler returned.
      timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
      if (::nanosleep(&wait, nullptr) == 0) return;
      woken = errno;
    }
    if (woken != EINTR || StopRequested() != 0) return;
    if (wake_) wake_();
  }
}

}  // namespace kx
