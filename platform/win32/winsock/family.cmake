veldra_module(win32_winsock FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_kernel)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_winsock)
