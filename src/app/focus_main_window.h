#pragma once

#include "shell/gtk/application.h"
#include "shell/single_instance.h"

namespace kelo {

// A second launch handed over: bring the main window forward (un-minimise,
// show, focus). Its arguments and folder are not used.
void focus_main_window(shell::Application& app, const shell::Handover& second_launch);

}  // namespace kelo
