#pragma once

// The single-instance guard on Windows: a named mutex that the running
// instance owns, and a hidden message window that takes a second launch's
// hand-over as WM_COPYDATA.

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/single_instance.h"

namespace kelo::shell::win32 {

// dwData that marks a WM_COPYDATA as a hand-over.
inline constexpr unsigned long kHandoverCopyData = 1542;

struct InstanceNames {
  std::wstring mutex;         // identifier + "-sim"
  std::wstring window_class;  // identifier + "-sic"
  std::wstring window_title;  // identifier + "-siw"
};

InstanceNames instance_names(std::string_view identifier);

// This process as a second launch describes itself: the current folder and
// the command line's arguments, the program path first, all in UTF-8.
Handover this_launch();

// The guard under explicit names. The message window belongs to the calling
// thread, whose message loop delivers the hand-overs (posted to itself, never
// from inside the WM_COPYDATA that brought them). A failure also when another
// instance runs and its window did not take the hand-over (it hangs, or
// answered no): the second launch must then exit non-zero with the message
// rather than start a second window.
Result<std::unique_ptr<SingleInstance>> acquire(const InstanceNames& names, const Handover& self);

}  // namespace kelo::shell::win32
