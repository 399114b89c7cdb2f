# Files under resources/BIN_DATA/ become the program's built-in files
# ":/BIN_DATA/<NAME>" (read by LoadResource2Memory). The resource objects are
# linked into every program that links meridal_foundation.
file(GLOB MERIDAL_BIN_DATA CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/BIN_DATA/*)
if(MERIDAL_BIN_DATA)
    qt_add_resources(meridal_foundation meridal_bin_data
        PREFIX /BIN_DATA
        BASE ${PROJECT_SOURCE_DIR}/resources/BIN_DATA
        FILES ${MERIDAL_BIN_DATA})
endif()
