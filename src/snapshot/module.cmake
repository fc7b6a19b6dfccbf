# The program's version goes into every snapshot's metadata.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/snapshot/snapshot_files.cpp PROPERTIES
  COMPILE_DEFINITIONS ZPK_SNAPSHOT_APP_VERSION="${PROJECT_VERSION}")
