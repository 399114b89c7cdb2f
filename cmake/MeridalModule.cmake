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

# meridal_add_module(NAME <name> SOURCES <files...> DEPS <targets...>)
# A static library; its folder's headers are reached as "<folder>/<Header>.h".
function(meridal_add_module)
    cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS" ${ARGN})
    add_library(${M_NAME} STATIC ${M_SOURCES})
    meridal_target_defaults(${M_NAME})
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
    set_target_properties(${M_NAME} PROPERTIES AUTOMOC ON)
endfunction()

# meridal_add_tests(FOLDER <folder> SOURCES <files...> DEPS <targets...> [WINDOWS])
# One GoogleTest executable per folder, labelled with the folder's name. Tests
# that open windows are left out of the sanitizer build.
set_property(GLOBAL PROPERTY MERIDAL_TEST_TARGETS "")
# The sanitizer build keeps CI short by checking the code that reads outside
# input or runs threads: the readers of Gerber, Excellon, settings, project
# files and G-code, the platform's and the foundation's threads and locks,
# the machine-control layer's INI and channel files, and the polyline
# drawing reader of the geometry, the board file previews of the import, and
# the placement-list reader.
set(MERIDAL_SANITIZED_FOLDERS platform foundation gerber project interpreter motionlib geometry
    importui odb importers)
# The thread sanitizer also checks the machine: its simulator and program
# threads hand moves to each other.
if(MERIDAL_TSAN)
    list(APPEND MERIDAL_SANITIZED_FOLDERS machine)
endif()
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
    # parsed once per executable it is nearly free. (Through ccache this
    # needs the sloppiness that scripts/build.sh sets.)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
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
    if(MERIDAL_SANITIZE OR MERIDAL_TSAN)
        set(timeout 900)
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
