veldra_module(win32_ipc FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_kernel win32_file
              TEST_DEPS tpxclient)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_ipc)
# The families below reach named objects and mailslots through seams that this family fills
# before main (src/family_hooks.cpp): every program that links it keeps that object.
target_link_options(win32_ipc INTERFACE "LINKER:--undefined=veldra_win32_ipc_hooks")

# The second process of the cross-process tests.
if(VELDRA_BUILD_TESTS)
  add_executable(win32_ipc_peer ${CMAKE_CURRENT_LIST_DIR}/tests/peer/ipc_peer.cpp)
  target_link_libraries(win32_ipc_peer PRIVATE win32_ipc tpxclient)
  add_dependencies(win32_ipc_tests win32_ipc_peer)
  target_compile_definitions(win32_ipc_tests PRIVATE
    VELDRA_IPC_PEER="$<TARGET_FILE:win32_ipc_peer>")
endif()
