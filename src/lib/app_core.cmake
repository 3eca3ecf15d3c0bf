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
# The page's content policy is one line of text, so the browser tests read the
# very policy the product sends.
set(policy_file "${CMAKE_CURRENT_LIST_DIR}/content_security_policy.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${policy_file}")
file(READ "${policy_file}" KELO_CONTENT_SECURITY_POLICY)
string(STRIP "${KELO_CONTENT_SECURITY_POLICY}" KELO_CONTENT_SECURITY_POLICY)
configure_file(content_security_policy.h.in "${CMAKE_CURRENT_BINARY_DIR}/generated/lib/content_security_policy.h" @ONLY)
target_include_directories(kelo_app_core PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
kelo_warnings(kelo_app_core)

if(KELO_BUILD_APP)
  add_library(kelo_app_startup STATIC
    focus_main_window.cpp
    run.cpp
    setup_application.cpp)
  target_link_libraries(kelo_app_startup PUBLIC kelo_app_core kelo_shell_gtk)
  kelo_warnings(kelo_app_startup)
endif()
