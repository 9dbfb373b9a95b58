# The start of every program with windows (win32/desktop_program.h): the root's desktop and, when
# the presenter is built, the display. Like the presenter it is no part of `win32`: programs that
# show windows link it.
set(start_deps win32_base win32_user win32_shell gdi)
if(TARGET win32_present)
  list(APPEND start_deps win32_present)
endif()
veldra_module(win32_start FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS ${start_deps} TEST_DEPS veldra_ui_driver)
if(TARGET win32_start_tests AND TARGET win32_present)
  # The tests start their own X server (the presenter tests' fixture) and act on it with xcb.
  target_include_directories(win32_start_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../present/tests)
  target_link_libraries(win32_start_tests PRIVATE ${PRESENT_XCB_LINK_LIBRARIES})
endif()
