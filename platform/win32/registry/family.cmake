veldra_module(win32_registry FOLDER ${CMAKE_CURRENT_LIST_DIR}
  DEPS win32_base win32_text
  PRIVATE_DEPS SQLite::SQLite3 ICU::uc)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_registry)

# The command-line tool; tests run it as a second process.
add_executable(veldra-reg ${CMAKE_CURRENT_LIST_DIR}/tools/veldra_reg.cpp)
target_link_libraries(veldra-reg PRIVATE win32_registry)
foreach(tests win32_registry_tests win32_locale_tests)
  if(TARGET ${tests})
    add_dependencies(${tests} veldra-reg)
    target_compile_definitions(${tests} PRIVATE VELDRA_REG_TOOL="$<TARGET_FILE:veldra-reg>")
  endif()
endforeach()
