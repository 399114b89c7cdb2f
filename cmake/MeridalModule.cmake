# One place that gives every Meridal target the same language level, warnings
# and include paths.

set(MERIDAL_WARNINGS -Wall -Wextra)
if(DEFINED ENV{CI})
    list(APPEND MERIDAL_WARNINGS -Werror)
endif()

function(meridal_target_defaults target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE ${MERIDAL_WARNINGS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
endfunction()

# A precompiled header shared by several targets is made by a target of its
# own that compiles one empty file: a target that reuses the header waits for
# its owner, and an owner that is a real library or test would hold the
# others back until it is linked. The owner takes the flags of the targets
# that reuse it, since the compiler refuses a header made with other ones.
function(meridal_pch_owner name)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/PchOwner.cpp
         CONTENT "// Compiled by the owners of the shared precompiled headers.\n")
    add_library(${name} OBJECT ${PROJECT_BINARY_DIR}/generated/PchOwner.cpp)
    meridal_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# A window file spends more than a second of its compile in the Qt Widgets
# headers; precompiled, they load in a fraction of that. Making the header
# costs 10 to 20 seconds, so it is made once for all window libraries: their
# flags are the same, and the macros they differ in (which other Qt modules
# they link) are not in the header. A library with fewer files than this
# compiles faster without it.
set(MERIDAL_WIDGETS_PCH_MIN_FILES 6 CACHE STRING
    "Source files a window library needs to use the precompiled Qt Widgets header (0: never)")
function(meridal_widgets_pch target)
    set(files ${ARGN})
    list(FILTER files INCLUDE REGEX "\\.cpp$")
    list(LENGTH files count)
    if(MERIDAL_WIDGETS_PCH_MIN_FILES LESS_EQUAL 0 OR count LESS MERIDAL_WIDGETS_PCH_MIN_FILES)
        return()
    endif()
    # The window-free build has one window library, the foundation's, which
    # the others need: there the header would cost more than it saves.
    if(MERIDAL_HEADLESS_ONLY)
        return()
    endif()
    if(NOT TARGET meridal_qt_widgets_pch)
        meridal_pch_owner(meridal_qt_widgets_pch Qt6::Widgets)
        target_precompile_headers(meridal_qt_widgets_pch PRIVATE
            ${PROJECT_SOURCE_DIR}/cmake/QtWidgetsCommon.h)
    endif()
    target_precompile_headers(${target} REUSE_FROM meridal_qt_widgets_pch)
endfunction()

# The address-sanitizer build is window-free and builds only its test
# folders' executables (MERIDAL_SANITIZED_FOLDERS below); the foundation's
# window library is reached by none of them and only named by the libraries
# they need. There it is an empty stand-in that passes its dependencies on,
# so its files are not compiled. The linker keeps this honest: a sanitized
# test that comes to need it fails to link with its symbols undefined, and
# the library then leaves this list.
set(MERIDAL_UNREACHED_LIBRARIES "")
if(MERIDAL_SANITIZE AND MERIDAL_HEADLESS_ONLY AND NOT MERIDAL_TSAN)
    set(MERIDAL_UNREACHED_LIBRARIES meridal_foundation_ui)
endif()

# meridal_add_module(NAME <name> SOURCES <files...> DEPS <targets...> [NO_WIDGETS_PCH])
# A static library; its folder's headers are reached as "<folder>/<Header>.h".
# A library that links Qt Widgets compiles with the precompiled Qt Widgets
# header. Loading it costs a file that does not use those headers more than
# it saves one that does, so a library whose files mostly do without Widgets
# is marked NO_WIDGETS_PCH. (The entry's bindings reach Widgets only through
# a few headers of the main window's; they too compile faster without it.)
function(meridal_add_module)
    cmake_parse_arguments(M "NO_WIDGETS_PCH" "NAME" "SOURCES;DEPS" ${ARGN})
    if(M_NAME IN_LIST MERIDAL_UNREACHED_LIBRARIES)
        add_library(${M_NAME} INTERFACE)
        target_link_libraries(${M_NAME} INTERFACE ${M_DEPS})
        return()
    endif()
    add_library(${M_NAME} STATIC ${M_SOURCES})
    meridal_target_defaults(${M_NAME})
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
    set_target_properties(${M_NAME} PROPERTIES AUTOMOC ON)
    if(NOT M_NO_WIDGETS_PCH AND "Qt6::Widgets" IN_LIST M_DEPS)
        meridal_widgets_pch(${M_NAME} ${M_SOURCES})
    endif()
endfunction()

# meridal_add_tests(FOLDER <folder> SOURCES <files...> DEPS <targets...> [WINDOWS])
# One GoogleTest executable per folder, labelled with the folder's name. Tests
# that open windows are left out of the sanitizer build.
set_property(GLOBAL PROPERTY MERIDAL_TEST_TARGETS "")
# The sanitizer build checks every folder whose tests need no window: the
# readers of outside files, the threads and locks, the geometry, and the
# simulator, program thread, tool-path jobs (isolation, rubout), G-code
# writers and exporters that run on what those readers made.
set(MERIDAL_SANITIZED_FOLDERS platform foundation settings desk appcore gerber project interpreter motionlib geometry
    importui odb importers machine output gcodegen toolpaths)
set(MERIDAL_TEST_SHARDS 4 CACHE STRING "CTest entries each test executable is split into")
# Most of a test file's compile time is the headers it shares with the other
# files of its folder (Qt, GoogleTest, the library's own), so a folder's files
# are compiled a few at a time as one unit. 0 compiles each file on its own.
set(MERIDAL_TEST_UNITY_BATCH 8 CACHE STRING "Test files of a folder compiled together as one unit (0: off)")
function(meridal_add_tests)
    cmake_parse_arguments(T "WINDOWS;NO_UNITY" "FOLDER" "SOURCES;DEPS" ${ARGN})
    if(T_WINDOWS AND MERIDAL_HEADLESS_ONLY)
        return()
    endif()
    if((MERIDAL_SANITIZE OR MERIDAL_TSAN) AND NOT T_FOLDER IN_LIST MERIDAL_SANITIZED_FOLDERS)
        return()
    endif()
    set(target meridal_${T_FOLDER}_tests)
    add_executable(${target} ${T_SOURCES})
    meridal_target_defaults(${target})
    target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE
        TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data/${T_FOLDER}"
        TEST_DATA_ROOT="${PROJECT_SOURCE_DIR}/tests/data")
    # The test bodies only call into the libraries, which keep their
    # optimisation; unoptimised, the test files compile in about half the time.
    target_compile_options(${target} PRIVATE -O0)
    # GoogleTest's header is a third of what a test file costs to compile;
    # precompiled it loads in a fraction of that. Making the precompiled
    # header costs as much as three or four units of a folder, so one is made
    # for all test executables (their flags are the same, and the macros they
    # differ in are not in the header). (Through ccache this needs the
    # sloppiness that scripts/build.sh sets.)
    if(NOT TARGET meridal_gtest_pch)
        meridal_pch_owner(meridal_gtest_pch GTest::gtest)
        target_compile_options(meridal_gtest_pch PRIVATE -O0)
        target_precompile_headers(meridal_gtest_pch PRIVATE <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} REUSE_FROM meridal_gtest_pch)
    # The test files include their own moc output, so the file AUTOMOC
    # compiles for the executable is empty; loading the header for it cost
    # more than the rest of its compile.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # Qt makes the test files position-independent code; the few that do not
    # link Qt must be too, or the compiler refuses the shared header.
    target_compile_options(${target} PRIVATE -fPIC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    # Files compiled together share one translation unit, so the helpers of
    # every test file of a folder must have names of their own: put a file's
    # helpers in a namespace named after the file.
    # Which files share a unit changes as files are added, so a folder must
    # build with any grouping. A file that cannot join is listed with
    # SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt; NO_UNITY
    # keeps a whole folder out.
    if(MERIDAL_TEST_UNITY_BATCH GREATER 0 AND NOT T_NO_UNITY)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON
            UNITY_BUILD_BATCH_SIZE ${MERIDAL_TEST_UNITY_BATCH})
        # GCC takes the files of a unit for headers and warns that a test
        # class derives from a fixture in the file's unnamed namespace; each
        # file is still in one unit only, so nothing can differ between units.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    # A test process costs more than most tests: loading Qt and, for the
    # window tests, the platform plugin and the fonts. So each executable runs
    # in a few shards (GoogleTest's own sharding) rather than a process per
    # test; a failing shard prints the failing tests' names. Run one test with
    # the executable's --gtest_filter.
    # Only a guard against a hang: a sanitized shard on a machine busy with
    # other work may take many times its quiet figure.
    if(MERIDAL_SANITIZE OR MERIDAL_TSAN)
        set(timeout 2400)
    else()
        set(timeout 600)
    endif()
    math(EXPR last "${MERIDAL_TEST_SHARDS} - 1")
    foreach(i RANGE ${last})
        add_test(NAME ${target}_shard${i} COMMAND ${target} --gtest_brief=1)
        set_tests_properties(${target}_shard${i} PROPERTIES
            LABELS ${T_FOLDER}
            TIMEOUT ${timeout}
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${MERIDAL_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY MERIDAL_TEST_TARGETS ${target})
endfunction()
