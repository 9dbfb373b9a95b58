# The module layers, lowest first: a module library links only modules of lower lines (its tests
# may link anything). veldra_check_layers() refuses any other link when the build is configured,
# and refuses a module that no line names: a new module gets its line here when it arrives.
# `win32` is the whole Win32 stand-in (every family), for programs; a module links the families
# it uses.
set(VELDRA_MODULE_LAYERS
  # The platform: the Win32 families, then the libraries above them.
  "win32_base win32_rc ctree"
  "win32_text win32_crypt win32_dde"
  "win32_file win32_module win32_registry"
  "win32_locale msi notes mapi"
  "gdi win32_inifile win32_service win32_timezone"
  "win32_kernel"
  "win32_ipc win32_user win32_winsock"
  "win32_shell win32_present win32_winmm"
  "win32_spooler win32_start"
  "com win32_comctl veldra_ui_driver"
  "win32_comdlg win32_richedit"
  "win32"
  "foundation reportctrl agentpanel_protocol"
  "htmlhost"
  "cheapcvl mfc"
  "cutil mfc_htmledit"
  # The suite's libraries and the provider.
  "tpxclient"
  "dba richcvl serviceprovider veldra_e2e tpxdialogs"
  "numberconversion tpxprogram"
  # The controls and the wizard.
  # The client's window-framework core, which the ActiveX controls share with the main client.
  "controls_common wizard_common wizard_api tpxservice client_framework"
  "controls_wave faxview wizard_framework agentpanel_core wizard_host"
  # The main client, above the controls it shows.
  "client_shell client_telephony client_options client_docking client_addressing wizard_configurator"
  "client_presence client_standins"
  "client_directory client_faxdoc client_presence_ui"
  "client_entries client_controls faxview_control"
  "client_addressing_ui client_lists"
  "client_mailbox"
  "client_session"
  "client_telephony_ui"
  "client_dialogs client_records client_settings"
  "client_agenda"
  "client_message"
  "client_editors client_journal client_message_ui"
  # The tools' libraries and the test server.
  "installstarter launcher faxmon tpxautoupdate"
  "oldversionmigrator"
  "veldra_testserver veldra_client_doubles")

# Records a module library and the targets it links, for veldra_check_layers (veldra_module
# calls it).
function(veldra_layers_add_module m)
  set_property(GLOBAL APPEND PROPERTY VELDRA_MODULES ${m})
  set_property(GLOBAL PROPERTY VELDRA_MODULE_LINKS_${m} ${ARGN})
endfunction()

# Fails the configuration when a module library is on no line of VELDRA_MODULE_LAYERS, or links
# a module that is not on a lower line. Linked targets that are no module (system libraries,
# imported targets) are not checked.
function(veldra_check_layers)
  get_property(families GLOBAL PROPERTY VELDRA_WIN32_FAMILIES)
  if(TARGET win32)
    veldra_layers_add_module(win32 win32_base ${families})
  endif()
  set(line 0)
  foreach(names ${VELDRA_MODULE_LAYERS})
    math(EXPR line "${line} + 1")
    separate_arguments(names)
    foreach(m ${names})
      set(layer_${m} ${line})
    endforeach()
  endforeach()
  get_property(modules GLOBAL PROPERTY VELDRA_MODULES)
  set(unnamed)
  foreach(m ${modules})
    if(NOT DEFINED layer_${m})
      get_property(links GLOBAL PROPERTY VELDRA_MODULE_LINKS_${m})
      list(JOIN links " " links)
      list(APPEND unnamed "${m} (links: ${links})")
    endif()
  endforeach()
  if(unnamed)
    list(JOIN unnamed "\n  " unnamed)
    message(FATAL_ERROR "These modules are on no line of the module layers (cmake/layers.cmake): "
            "name each on the line above the highest module it links.\n  ${unnamed}")
  endif()
  foreach(m ${modules})
    get_property(links GLOBAL PROPERTY VELDRA_MODULE_LINKS_${m})
    foreach(d ${links})
      if(DEFINED layer_${d} AND d IN_LIST modules AND NOT layer_${d} LESS layer_${m})
        message(FATAL_ERROR "Module ${m} links ${d}, which is not below it in the module layers "
                "(cmake/layers.cmake). A module library links only modules below it: move what "
                "${m} needs from ${d} down a layer.")
      endif()
    endforeach()
  endforeach()
endfunction()
