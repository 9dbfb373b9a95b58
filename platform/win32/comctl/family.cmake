veldra_module(win32_comctl FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_kernel win32_text win32_file win32_module win32_timezone win32_user gdi)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_comctl)
