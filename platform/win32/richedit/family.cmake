# The rich edit control: window classes "RichEdit20W" and "RICHEDIT50W", the text model with
# character and paragraph formats, and RTF in and out.
# The UI driver exists only where tests are built; the fuzz targets do not need it.
set(richedit_test_deps)
if(VELDRA_BUILD_TESTS)
  set(richedit_test_deps veldra_ui_driver)
endif()
veldra_module(win32_richedit FOLDER ${CMAKE_CURRENT_LIST_DIR}
              DEPS win32_base win32_kernel win32_text win32_module win32_user gdi com
              TEST_DEPS ${richedit_test_deps})
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_richedit)
