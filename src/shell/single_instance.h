#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kelo::shell {

// What a second launch hands to the running instance.
struct Handover {
  std::string cwd;
  std::vector<std::string> args;  // the program path first
};

// "cwd|arg0|arg1…": the text a second launch sends. A bar inside the folder
// or an argument is written as bytes that UTF-8 never holds.
std::string encode_handover(const Handover& handover);
Handover decode_handover(std::string_view text);

// The largest hand-over text a running instance takes, its closing NUL
// included; a bigger one is dropped unread.
inline constexpr std::size_t kMaxHandoverBytes = 64 * 1024;
// Nothing when `handover` fits kMaxHandoverBytes; else a message saying so.
Result<void> check_handover_size(const Handover& handover);

// The single-instance guard: a lock that only the running instance holds and
// a local endpoint it listens on. A second launch finds the lock taken, sends
// its Handover to the endpoint and learns that it must exit.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // True when this process handed over to a running instance and must exit.
  virtual bool handed_over() const = 0;
  // Why a running instance was found but did not get this launch's hand-over
  // (it did not answer, refused, or runs as another user); empty otherwise.
  // Such a launch must exit non-zero rather than open a second window.
  virtual std::string handover_refused() const { return {}; }
  // A handle to watch: readable while a received hand-over waits to be taken
  // (it is read off the UI thread, so watching never blocks). -1 when there
  // is none (no endpoint, so we run without one).
  virtual int listen_handle() const = 0;
  // Takes one waiting hand-over without blocking. Nothing when the peer is
  // another user or sent nothing readable in time.
  virtual std::optional<Handover> accept_handover() = 0;
  // Where hand-overs arrive through the UI thread's own message loop rather
  // than on listen_handle() (Windows), each is passed to `handler` there;
  // ones that came before a handler was set are passed at once. Platforms
  // watched through listen_handle() ignore it.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides keep the handler
  virtual void set_handover_handler(std::function<void(Handover)> /*handler*/) {}
};

// Takes the guard for `identifier`, or hands `self` over to the running
// instance. A failure means the guard could not be set up at all.
Result<std::unique_ptr<SingleInstance>> acquire_single_instance(std::string_view identifier, const Handover& self);

// What a launch does with the guard's answer: nothing when it goes on (as the
// running instance, or without a guard when none could be set up, which it
// says on `errors`), else the exit code to end with at once: 0 after a
// hand-over, kHandoverRefusedExit with the reason on `errors` when a running
// instance did not take it.
inline constexpr int kHandoverRefusedExit = 2;
std::optional<int> launch_exit_code(const Result<std::unique_ptr<SingleInstance>>& acquired, std::ostream& errors);

}  // namespace kelo::shell
