#pragma once

// The single-instance guard on Windows: a named mutex in the session's
// namespace that the running instance owns, and a hidden message window that
// takes a second launch's hand-over as WM_COPYDATA.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/single_instance.h"

namespace kelo::shell::win32 {

// dwData that marks a WM_COPYDATA as a hand-over.
inline constexpr unsigned long kHandoverCopyData = 1542;

struct InstanceNames {
  std::wstring mutex;         // "Local\\" + identifier + "-sim"
  std::wstring window_class;  // identifier + "-sic"
  std::wstring window_title;  // identifier + "-siw"
};

InstanceNames instance_names(std::string_view identifier);

// This process as a second launch describes itself: the current folder and
// the command line's arguments, the program path first, all in UTF-8.
Handover this_launch();

// Whether `window` belongs to a process that runs as the same user as this
// one (the user SIDs of the two process tokens), as a second launch checks
// before it sends: its folder and arguments are for our own instance only.
Result<void> owned_by_this_user(HWND window);

// Decides whether a found window may receive the hand-over.
using OwnerCheck = Result<void> (*)(HWND window);

// The guard under explicit names. The message window belongs to the calling
// thread, whose message loop delivers the hand-overs (posted to itself, never
// from inside the WM_COPYDATA that brought them). When another instance runs
// but `owner_check` refuses its window, or the window does not take the
// hand-over (it hangs, or answered no), the guard says so in
// handover_refused(): the second launch must then exit non-zero with the
// message rather than start a second window. A failure means the guard could
// not be set up at all.
Result<std::unique_ptr<SingleInstance>> acquire(const InstanceNames& names, const Handover& self,
                                                OwnerCheck owner_check = &owned_by_this_user);

}  // namespace kelo::shell::win32
