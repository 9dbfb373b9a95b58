# The rich edit control: window classes "RichEdit20W" and "RICHEDIT50W", the text model with
# character and paragraph formats, and RTF in and out.
veldra_module(win32_richedit FOLDER ${CMAKE_CURRENT_LIST_DIR}
              DEPS win32_base win32_kernel win32_text win32_module win32_user gdi com
              TEST_DEPS veldra_ui_driver)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_richedit)
