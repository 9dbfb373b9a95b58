veldra_module(win32_service FOLDER ${CMAKE_CURRENT_LIST_DIR}
  DEPS win32_base win32_registry Threads::Threads)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_service)

# The service manager program; controller calls start it on demand.
add_executable(veldra-scm ${CMAKE_CURRENT_LIST_DIR}/program/veldra_scm.cpp)
target_include_directories(veldra-scm PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(veldra-scm PRIVATE win32_service)
if(TARGET win32_service_tests)
  add_executable(win32_service_probe ${CMAKE_CURRENT_LIST_DIR}/tests/probe/service_probe.cpp)
  target_link_libraries(win32_service_probe PRIVATE win32_service)
  add_dependencies(win32_service_tests veldra-scm win32_service_probe)
  target_compile_definitions(win32_service_tests PRIVATE VELDRA_SCM_TOOL="$<TARGET_FILE:veldra-scm>"
    SERVICE_PROBE="$<TARGET_FILE:win32_service_probe>")
endif()
