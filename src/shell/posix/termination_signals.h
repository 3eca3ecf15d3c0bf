#pragma once

namespace kelo::shell {

// SIGTERM, SIGINT and SIGHUP, held for the whole process tree.
//
// A terminal's Ctrl+C, a closed terminal, `timeout` and the end of a session
// signal every process of KELO at once. Left to themselves, the web
// processes would end on the spot and take the page's unsaved text with
// them. Blocked before any thread or child exists, the signals stay blocked
// in every thread and in every process WebKit starts (a blocked mask
// survives fork and exec), so the page lives until the host has asked it to
// save; the host reads its own signals from a descriptor.

// Blocks the three signals in the calling thread, and so in every thread and
// child it starts later. A program linking this runs it before any shared
// library's constructor; calling it again is harmless.
void hold_termination_signals();

// A descriptor that becomes readable when one of the three arrives, or -1
// when none can be had (the caller then catches them the ordinary way).
// The caller closes it.
int open_termination_signal_fd();

// Lets the three through to the calling thread again, for catching them
// the ordinary way when no descriptor can be had.
void release_termination_signals();

// The signal waiting on `fd`, or 0 when none is.
int take_termination_signal(int fd);

}  // namespace kelo::shell
