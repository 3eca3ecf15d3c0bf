#pragma once

#include <windows.h>

#include <filesystem>

#include "common/result.h"
#include "dock/win32/dock_platform_win32.h"

namespace kelo::dock {

// Our subclass among any others of the main window ("KELO").
inline constexpr UINT_PTR kDockSubclassId = 0x4B454C4F;

// Installs the dock on the main window: registers the dock's window messages,
// puts a new dock state into this thread's slot and subclasses the window so
// that its messages reach the dock's handlers. The dock itself is restored
// later, when the page first asks for its status. Its AppBar messages go
// through `appbar_call`.
Result<void> install_dock(HWND window, const std::filesystem::path& dock_settings_path,
                          Win32DockPlatform::SavedOnTop saved_on_top, Win32DockPlatform::EmitStatus emit,
                          Win32DockPlatform::AppBarCall appbar_call = &::SHAppBarMessage);

// The subclass procedure: translates the window's messages into the dock's
// window events and applies their answers.
LRESULT CALLBACK dock_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                    DWORD_PTR data);

}  // namespace kelo::dock
