# The maker's web site is a build setting; only the unit that reads it sees it.
if(NOT "${ZPK_SITE_URL}" STREQUAL "" AND NOT "${ZPK_SITE_URL}" MATCHES "^https://[^/\"\\\\ ]+/?$")
  message(FATAL_ERROR "ZPK_SITE_URL must be https://<host>/ (got \"${ZPK_SITE_URL}\")")
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/general_commands.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "ZPK_SITE_URL=\"${ZPK_SITE_URL}\"")

# The updater's endpoint and public key are build settings of the application context.
if(NOT "${ZPK_UPDATE_ENDPOINT}" STREQUAL "" AND
   NOT "${ZPK_UPDATE_ENDPOINT}" MATCHES "^https://[^/\"\\\\ ]+/updates/mac/latest\\.json$")
  message(FATAL_ERROR
    "ZPK_UPDATE_ENDPOINT must be https://<host>/updates/mac/latest.json (got \"${ZPK_UPDATE_ENDPOINT}\")")
endif()
string(LENGTH "${ZPK_UPDATE_PUBKEY}" zpk_pubkey_length)
if(NOT "${ZPK_UPDATE_PUBKEY}" STREQUAL "" AND
   (NOT zpk_pubkey_length EQUAL 152 OR NOT "${ZPK_UPDATE_PUBKEY}" MATCHES "^[A-Za-z0-9+/]+=*$"))
  message(FATAL_ERROR
    "ZPK_UPDATE_PUBKEY must be the base64 of a minisign public-key file, 152 characters (got ${zpk_pubkey_length})")
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/app_context.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "ZPK_UPDATE_ENDPOINT=\"${ZPK_UPDATE_ENDPOINT}\""
                      "ZPK_UPDATE_PUBKEY=\"${ZPK_UPDATE_PUBKEY}\"")
