veldra_module(win32_winmm FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_kernel win32_file win32_registry win32_user)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_winmm)
