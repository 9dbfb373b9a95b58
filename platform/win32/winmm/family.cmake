# Sound: PulseAudio and ALSA are optional at build time (a build without them has the files only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(WINMM_PULSE libpulse-simple)
pkg_check_modules(WINMM_ALSA alsa)
set(winmm_servers)
set(winmm_defines VELDRA_HAVE_PULSE=$<BOOL:${WINMM_PULSE_FOUND}> VELDRA_HAVE_ALSA=$<BOOL:${WINMM_ALSA_FOUND}>)
# Only their libraries: their compile flags (-D_REENTRANT) would not match the shared precompiled
# header, and their headers are in the system's include folder.
if(WINMM_PULSE_FOUND)
  list(APPEND winmm_servers ${WINMM_PULSE_LINK_LIBRARIES})
endif()
if(WINMM_ALSA_FOUND)
  list(APPEND winmm_servers ${WINMM_ALSA_LINK_LIBRARIES})
endif()
veldra_module(win32_winmm FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_kernel win32_file win32_registry win32_user
              PRIVATE_DEPS ${winmm_servers})
if(TARGET win32_winmm_objs)
  target_compile_definitions(win32_winmm_objs PRIVATE ${winmm_defines})
else()
  target_compile_definitions(win32_winmm PRIVATE ${winmm_defines})
endif()
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_winmm)
