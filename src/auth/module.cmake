# The hosted backend's address and publishable key are build settings; only the unit that reads
# them sees them, so changing them rebuilds one file.
foreach(setting ZPK_BACKEND_URL ZPK_BACKEND_KEY)
  if("${${setting}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${setting} must not contain quotes or backslashes")
  endif()
endforeach()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/auth/backend_config.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "ZPK_BACKEND_URL=\"${ZPK_BACKEND_URL}\"" "ZPK_BACKEND_KEY=\"${ZPK_BACKEND_KEY}\"")
