# The module layers, lowest first: a module library links only modules of lower lines (its tests
# may link anything). veldra_check_layers() refuses any other link when the build is configured.
# A module not listed here is placed just above the highest module it links; list it when it
# arrives. `win32` is the whole Win32 stand-in (every family).
set(VELDRA_MODULE_LAYERS
  "win32_base win32_rc ctree"
  "win32_text win32_crypt"
  "win32_file win32_module win32_registry"
  "gdi win32_inifile win32_service win32_timezone"
  "win32_kernel"
  "win32_ipc win32_user win32_winsock"
  "win32_shell"
  "win32_spooler"
  "com win32_comctl veldra_ui_driver"
  "win32_comdlg win32_richedit"
  "win32"
  "foundation reportctrl"
  "htmlhost"
  "cheapcvl mfc"
  "cutil"
  "tpxclient"
  "dba richcvl serviceprovider veldra_e2e"
  "client_shell client_telephony numberconversion tpxprogram"
  "agentpanel_core client_presence tpxservice"
  "veldra_testserver")

# Layer of a module: twice its line's number when listed, else one above the highest module it
# links (between two lines). Not a module: 0.
function(veldra_layer_of m out)
  get_property(known GLOBAL PROPERTY VELDRA_LAYER_${m} SET)
  if(known)
    get_property(l GLOBAL PROPERTY VELDRA_LAYER_${m})
    if(l STREQUAL "busy")
      message(FATAL_ERROR "Module link cycle through ${m}: a module library links only modules below it (cmake/layers.cmake).")
    endif()
    set(${out} ${l} PARENT_SCOPE)
    return()
  endif()
  get_property(module GLOBAL PROPERTY VELDRA_MODULE_LINKS_${m} SET)
  if(NOT module)
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY VELDRA_LAYER_${m} busy)
  get_property(links GLOBAL PROPERTY VELDRA_MODULE_LINKS_${m})
  set(top 0)
  foreach(d ${links})
    veldra_layer_of(${d} l)
    if(l GREATER top)
      set(top ${l})
    endif()
  endforeach()
  math(EXPR l "${top} + 1")
  set_property(GLOBAL PROPERTY VELDRA_LAYER_${m} ${l})
  set(${out} ${l} PARENT_SCOPE)
endfunction()

# Fails the configuration when a module library links a module that is not below it.
function(veldra_check_layers)
  get_property(families GLOBAL PROPERTY VELDRA_WIN32_FAMILIES)
  set_property(GLOBAL PROPERTY VELDRA_MODULE_LINKS_win32 win32_base ${families})
  set(line 0)
  foreach(names ${VELDRA_MODULE_LAYERS})
    math(EXPR line "${line} + 1")
    math(EXPR l "${line} * 2")
    separate_arguments(names)
    foreach(m ${names})
      set_property(GLOBAL PROPERTY VELDRA_LAYER_${m} ${l})
    endforeach()
  endforeach()
  get_property(modules GLOBAL PROPERTY VELDRA_MODULES)
  foreach(m ${modules} win32)
    veldra_layer_of(${m} lm)
    get_property(links GLOBAL PROPERTY VELDRA_MODULE_LINKS_${m})
    foreach(d ${links})
      veldra_layer_of(${d} ld)
      if(ld GREATER_EQUAL lm AND NOT ld EQUAL 0)
        message(FATAL_ERROR "Module ${m} links ${d}, which is not below it in the module layers "
                "(cmake/layers.cmake). A module library links only modules below it: move what "
                "${m} needs from ${d} down a layer.")
      endif()
    endforeach()
  endforeach()
endfunction()
