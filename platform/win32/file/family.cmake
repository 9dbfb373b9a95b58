# Mailslot and pipe names reach the IPC family above through a seam (win32/ipc_names.h).
veldra_module(win32_file FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_text PRIVATE_DEPS ICU::uc
              TEST_DEPS win32_ipc)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_file)
