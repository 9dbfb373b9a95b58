# Named objects come from the IPC family above through a seam (win32/named_sync.h); the tests that
# use them link it.
veldra_module(win32_kernel FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_timezone win32_file win32_module
              win32_registry win32_text
              TEST_DEPS win32_ipc)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_kernel)

# taskkill, the platform program that ends processes of an image name within one folder.
add_executable(taskkill ${CMAKE_CURRENT_LIST_DIR}/program/taskkill.cpp)
target_link_libraries(taskkill PRIVATE win32_file win32_base)
