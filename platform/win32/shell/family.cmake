# The desktop shell: ShellExecute, file information and operations, drives, tray icons,
# application bars and help, with the models the UI test driver reads.
set(shell_test_deps)
if(VELDRA_BUILD_TESTS)
  set(shell_test_deps veldra_ui_driver)
endif()
veldra_module(win32_shell FOLDER ${CMAKE_CURRENT_LIST_DIR}
              DEPS win32_base win32_kernel win32_text win32_file win32_registry win32_user gdi
              TEST_DEPS ${shell_test_deps})
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_shell)
