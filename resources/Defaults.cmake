# The default data of a first start (resources/defaults/) is copied into
# <build>/share/meridal, where a program run from the build folder looks for
# it (the program folder's parent + /share/meridal), and installed into
# <prefix>/share/meridal. The program copies it into the user's data folder;
# the build never writes into a data folder.
file(GLOB MERIDAL_DEFAULT_DATA CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/defaults/*)
list(FILTER MERIDAL_DEFAULT_DATA EXCLUDE REGEX ".*/README\\.md$")
set(MERIDAL_DEFAULTS_DIR ${PROJECT_BINARY_DIR}/share/meridal)
set(_meridal_default_outputs "")
foreach(file ${MERIDAL_DEFAULT_DATA})
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${MERIDAL_DEFAULTS_DIR}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${MERIDAL_DEFAULTS_DIR}
        COMMAND ${CMAKE_COMMAND} -E copy ${file} ${MERIDAL_DEFAULTS_DIR}/${name}
        DEPENDS ${file} VERBATIM)
    list(APPEND _meridal_default_outputs ${MERIDAL_DEFAULTS_DIR}/${name})
endforeach()
add_custom_target(meridal_default_data ALL DEPENDS ${_meridal_default_outputs})
install(FILES ${MERIDAL_DEFAULT_DATA} DESTINATION share/meridal)

# The fiducial targets ("Fiducial/*.MDF"), found beside the shared defaults.
file(GLOB MERIDAL_FIDUCIAL_TARGETS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/Fiducial/*.MDF)
set(_meridal_fiducial_outputs "")
foreach(file ${MERIDAL_FIDUCIAL_TARGETS})
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT "${MERIDAL_DEFAULTS_DIR}/Fiducial/${name}"
        COMMAND ${CMAKE_COMMAND} -E make_directory ${MERIDAL_DEFAULTS_DIR}/Fiducial
        COMMAND ${CMAKE_COMMAND} -E copy ${file} ${MERIDAL_DEFAULTS_DIR}/Fiducial/${name}
        DEPENDS ${file} VERBATIM)
    list(APPEND _meridal_fiducial_outputs "${MERIDAL_DEFAULTS_DIR}/Fiducial/${name}")
endforeach()
add_custom_target(meridal_fiducial_targets ALL DEPENDS ${_meridal_fiducial_outputs})
install(FILES ${MERIDAL_FIDUCIAL_TARGETS} DESTINATION share/meridal/Fiducial)
