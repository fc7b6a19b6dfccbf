# The maker's web site is a build setting; only the unit that reads it sees it.
if(NOT "${ZPK_SITE_URL}" STREQUAL "" AND NOT "${ZPK_SITE_URL}" MATCHES "^https://[^/\"\\\\ ]+/?$")
  message(FATAL_ERROR "ZPK_SITE_URL must be https://<host>/ (got \"${ZPK_SITE_URL}\")")
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/general_commands.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "ZPK_SITE_URL=\"${ZPK_SITE_URL}\"")
