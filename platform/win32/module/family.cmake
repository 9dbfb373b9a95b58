veldra_module(win32_module FOLDER ${CMAKE_CURRENT_LIST_DIR}
  DEPS win32_base win32_text ${CMAKE_DL_LIBS})
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_module)
if(TARGET win32_module_tests)
  # GetProcAddress of the program's own exports needs them in the dynamic symbol table.
  set_target_properties(win32_module_tests PROPERTIES ENABLE_EXPORTS ON)
endif()
