# Locales on ICU: identity, locale information, collation and number texts.
veldra_module(win32_locale FOLDER ${CMAKE_CURRENT_LIST_DIR}
  DEPS win32_base win32_registry win32_module win32_text
  PRIVATE_DEPS ICU::i18n ICU::uc ICU::data
  TEST_DEPS win32_timezone)
set_property(GLOBAL APPEND PROPERTY VELDRA_WIN32_FAMILIES win32_locale)
