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

# The language texts keep their file names in resources/lang/ and are built in
# under their resource names (":/BIN_DATA/COMPID", ...).
set(MERIDAL_LANG_DIR ${PROJECT_SOURCE_DIR}/resources/lang)
set_source_files_properties(${MERIDAL_LANG_DIR}/COMPId.LANG PROPERTIES QT_RESOURCE_ALIAS COMPID)
set_source_files_properties(${MERIDAL_LANG_DIR}/MERIDAL_LANG_EN.TXT
    PROPERTIES QT_RESOURCE_ALIAS MERIDAL_LANG_EN)
set_source_files_properties(${MERIDAL_LANG_DIR}/MERIDAL_LANG_JP.TXT
    PROPERTIES QT_RESOURCE_ALIAS MERIDAL_LANG_JP)
qt_add_resources(meridal_foundation meridal_lang_texts
    PREFIX /BIN_DATA
    BASE ${MERIDAL_LANG_DIR}
    FILES ${MERIDAL_LANG_DIR}/COMPId.LANG ${MERIDAL_LANG_DIR}/MERIDAL_LANG_EN.TXT
          ${MERIDAL_LANG_DIR}/MERIDAL_LANG_JP.TXT)
