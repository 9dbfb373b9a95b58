veldra_module(win32_timezone FOLDER ${CMAKE_CURRENT_LIST_DIR} DEPS win32_base win32_registry win32_module win32_text win32_locale
              PRIVATE_DEPS ICU::i18n ICU::uc ICU::data)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_timezone)
