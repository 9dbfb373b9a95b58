# The presenter of windows on an X display (optional: built when the XCB libraries are there).
# It is no part of `win32`: only programs that want to be shown on a desktop link it.
find_package(PkgConfig REQUIRED)
# xcb-cursor: pointer shapes; xkbcommon: the compose table of dead keys; xcb-shm: pictures
# through shared memory.
pkg_check_modules(PRESENT_XCB xcb xcb-randr xcb-xfixes xcb-shm xcb-cursor xkbcommon)
# libdbus: balloons on the desktop's notification service, where it is there.
pkg_check_modules(PRESENT_DBUS dbus-1)
if(PRESENT_XCB_FOUND)
  # Only the libraries: their headers are in the system's include folder.
  veldra_module(win32_present FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_kernel win32_user
                PRIVATE_DEPS ${PRESENT_XCB_LINK_LIBRARIES} ${PRESENT_DBUS_LINK_LIBRARIES} TEST_DEPS veldra_ui_driver)
  if(PRESENT_DBUS_FOUND)
    set(present_code win32_present)
    if(TARGET win32_present_objs)
      set(present_code win32_present_objs)
    endif()
    target_include_directories(${present_code} PRIVATE ${PRESENT_DBUS_INCLUDE_DIRS})
    target_compile_definitions(${present_code} PRIVATE VELDRA_PRESENT_DBUS=1)
  endif()
  if(TARGET win32_present_tests)
    # The resource compiler's family comes later in the folder order: called when the folder is done.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL veldra_resources win32_present_tests [[${CMAKE_CURRENT_LIST_DIR}/tests/data/present_test.rc]])")
    # The tests act on the X side as a person would, with the same tools: they need xcb too.
    target_link_libraries(win32_present_tests PRIVATE ${PRESENT_XCB_LINK_LIBRARIES})
  endif()
  # A dialog to try by hand: DISPLAY=:N veldra-present-demo
  add_executable(veldra-present-demo ${CMAKE_CURRENT_LIST_DIR}/program/veldra_present_demo.cpp)
  target_include_directories(veldra-present-demo PRIVATE ${CMAKE_CURRENT_LIST_DIR}/program)
  # The start of every program with windows (a family built later; the name is resolved then).
  target_link_libraries(veldra-present-demo PRIVATE win32_start)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL veldra_resources veldra-present-demo [[${CMAKE_CURRENT_LIST_DIR}/program/present_demo.rc]])")
  if(TARGET win32_present_tests)
    # Two programs on one display: the clipboard between two of the demo's dialogs.
    add_dependencies(win32_present_tests veldra-present-demo)
    target_compile_definitions(win32_present_tests PRIVATE VELDRA_PRESENT_DEMO="$<TARGET_FILE:veldra-present-demo>")
  endif()
endif()
