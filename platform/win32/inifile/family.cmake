veldra_module(win32_inifile FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_text win32_file)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_inifile)
