# Clipper 6.4.2 compiled with per-point Z values. scripts/setup-deps.sh unpacks
# Debian's source package into this folder; nothing of it is kept in the tree.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_meridal_cache "$ENV{XDG_CACHE_HOME}")
else()
    set(_meridal_cache "$ENV{HOME}/.cache")
endif()
set(CLIPPER_SOURCE_DIR "${_meridal_cache}/meridal-deps/clipper-6.4.2"
    CACHE PATH "Folder holding clipper.hpp and clipper.cpp (6.4.2)")
if(NOT EXISTS "${CLIPPER_SOURCE_DIR}/clipper.cpp")
    message(FATAL_ERROR "Clipper source not found in ${CLIPPER_SOURCE_DIR}; run scripts/setup-deps.sh")
endif()
add_library(clipper_z STATIC "${CLIPPER_SOURCE_DIR}/clipper.cpp")
target_include_directories(clipper_z SYSTEM PUBLIC "${CLIPPER_SOURCE_DIR}")
target_compile_definitions(clipper_z PUBLIC use_xyz)
target_compile_options(clipper_z PRIVATE -w)
set_target_properties(clipper_z PROPERTIES POSITION_INDEPENDENT_CODE ON)
