# Start-up, the command table and the command frame (included from this
# folder's CMakeLists.txt). kelo_app_core is portable and tested under the
# sanitizers; kelo_app_startup needs the GTK shell.
add_library(kelo_app_core STATIC
  app_config.cpp
  command_table.cpp
  require_main_window.cpp
  run_on_window_thread.cpp
  save_window_state.cpp)
target_link_libraries(kelo_app_core PUBLIC kelo_lib kelo_storage kelo_shell)
# The version is the project's (the top CMakeLists.txt); nothing else states it.
target_compile_definitions(kelo_app_core PRIVATE KELO_VERSION="${PROJECT_VERSION}")
kelo_warnings(kelo_app_core)

if(KELO_BUILD_APP)
  add_library(kelo_app_startup STATIC
    focus_main_window.cpp
    run.cpp
    setup_application.cpp)
  target_link_libraries(kelo_app_startup PUBLIC kelo_app_core kelo_shell_gtk)
  kelo_warnings(kelo_app_startup)
endif()
