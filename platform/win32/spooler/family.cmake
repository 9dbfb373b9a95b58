# The print spooler: printers and document properties, jobs into the root's spool or a CUPS queue,
# ports and port monitors loaded from modules, DOS devices. Printer DCs of gdi print through it.
find_library(SPOOLER_CUPS_LIBRARY cups REQUIRED)
find_path(SPOOLER_CUPS_INCLUDE cups/cups.h REQUIRED)
veldra_module(win32_spooler FOLDER ${CMAKE_CURRENT_LIST_DIR}
              DEPS win32_base win32_text win32_file win32_module win32_registry win32_kernel win32_shell gdi
              PRIVATE_DEPS ${SPOOLER_CUPS_LIBRARY}
              TEST_DEPS veldra_ui_driver)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_spooler)
# gdi's printer DCs reach the spooler through a seam that this family fills before main
# (src/spooler_hooks.cpp): every program that links it keeps that object.
target_link_options(win32_spooler INTERFACE "LINKER:--undefined=veldra_win32_spooler_hooks")
