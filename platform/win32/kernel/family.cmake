veldra_module(win32_kernel FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_timezone win32_file win32_ipc)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_kernel)
