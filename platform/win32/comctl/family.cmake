veldra_module(win32_comctl FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_kernel win32_text win32_file win32_module win32_timezone win32_user gdi
              TEST_DEPS veldra_ui_driver)
if(TARGET win32_comctl_tests)
  # The resource compiler's family comes later in the listing: compile once it is there.
  set(comctl_test_rc ${CMAKE_CURRENT_LIST_DIR}/tests/data/propsheet.rc)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL veldra_resources win32_comctl_tests [[${comctl_test_rc}]])")
endif()
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_comctl)
