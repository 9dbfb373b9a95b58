veldra_module(win32_file FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_text PRIVATE_DEPS win32_ipc ICU::uc)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_file)
