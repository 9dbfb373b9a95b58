veldra_module(win32_user FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_kernel win32_text win32_module gdi)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_user)
if(TARGET win32_user_tests)
  veldra_resources(win32_user_tests ${CMAKE_CURRENT_LIST_DIR}/tests/data/dialog_test.rc)
endif()

# The desktop service of a root: processes start it on demand (win32/desktop.h).
add_executable(veldra-desktop ${CMAKE_CURRENT_LIST_DIR}/program/veldra_desktop.cpp)
target_include_directories(veldra-desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(veldra-desktop PRIVATE win32_user)
