# The common dialogs: open and save file names, the folder browser, colours, fonts and printers,
# each a modal dialog of the window system built from an in-memory template.
set(comdlg_test_deps)
if(VELDRA_BUILD_TESTS)
  set(comdlg_test_deps veldra_ui_driver)
endif()
veldra_module(win32_comdlg FOLDER ${CMAKE_CURRENT_LIST_DIR}
              DEPS win32_base win32_kernel win32_text win32_file win32_registry win32_user gdi com
              TEST_DEPS ${comdlg_test_deps})
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_comdlg)
