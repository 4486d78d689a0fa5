# Shared build helpers.

# An engine library: a shared object without the "lib" prefix (zpx_core.so, zpx_dx8.so ...), loaded by
# absolute path from the folder it lives in.
function(zpx_engine_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# The headers every test program's sources include, precompiled once per build folder (zpx_test_pch) and
# shared by every test program.
set(ZPX_TEST_PRECOMPILED_HEADERS <gtest/gtest.h> <algorithm> <array> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <iterator> <map> <memory> <set> <sstream> <string> <vector>)

# The compile options of every test program, also those of the shared precompiled headers: a precompiled header
# is only used by a compile with the options it was made with (GCC checks it with -Winvalid-pch, an error here).
function(zpx_test_compile_options target)
    # In an optimized build a test program's own code is compiled for a quick build: lightly optimized (-O1
    # instead of -O2: the libraries it tests keep their build type's optimization) and with line tables only as
    # debug information (-g1: backtraces keep their files and lines). Half the processor time of a test compile
    # went into -O2 and full debug information for gtest's templates. The asan preset builds at -O1 -g1 (its
    # Debug flags in CMakePresets.json: the instrumented libraries run the tests about twice as fast as at -O0),
    # but a test program's own code there stays at -O0: with the sanitizers, -O1 more than doubles the processor
    # time of a test compile, for code that runs little. ZPX_TEST_FULL_DEBUG_INFO=ON keeps the build type's
    # flags, to look at a test's variables in a debugger.
    if(NOT ZPX_TEST_FULL_DEBUG_INFO)
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>
                               $<$<CONFIG:RelWithDebInfo>:-g1>)
        if(ZPX_SANITIZE)
            target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
        endif()
    endif()
    # A unity batch includes each test file as GCC would a header: fixtures in a file's unnamed namespace are
    # right there, not a header's fault.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    # GCC 12, inlining std::string's operator+ or copies across a batch or over the precompiled headers,
    # reports copies within a string as out of bounds or overflowing (a false -Warray-bounds or
    # -Wstringop-overflow, fixed in GCC 13). Test programs only: the libraries keep the warnings, and the asan
    # preset checks the tests' accesses for real.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
    endif()
endfunction()

# The shared precompiled headers: an object library of one empty file, compiled as the test programs are
# (position-independent executable code, their options), whose precompiled headers every program reuses.
function(zpx_test_pch_target)
    if(TARGET zpx_test_pch)
        return()
    endif()
    set(source ${CMAKE_BINARY_DIR}/zpx_test_pch.cpp)
    if(NOT EXISTS ${source})
        file(WRITE ${source} "// The test programs' shared precompiled headers are made with this empty file.\n")
    endif()
    add_library(zpx_test_pch OBJECT ${source})
    set_target_properties(zpx_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    if(CMAKE_POSITION_INDEPENDENT_CODE)
        target_compile_options(zpx_test_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
    zpx_test_compile_options(zpx_test_pch)
    target_link_libraries(zpx_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(zpx_test_pch PRIVATE ${ZPX_TEST_PRECOMPILED_HEADERS})
endfunction()

# Every test runs with its temporary folder (TMPDIR) in the build tree: the test temporaries.clear empties it
# before the others run, and temporaries.left, run after every other test, fails naming what any of them left
# there (every test removes what it made). A GoogleTest program's tests take part by themselves; a folder that
# adds tests with add_test calls zpx_test_temporaries() after them.
set(ZPX_TEST_TMPDIR ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${ZPX_TEST_TMPDIR})
function(zpx_test_temporaries)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
        set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT_MODIFICATION "TMPDIR=set:${ZPX_TEST_TMPDIR}")
        set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED zpx_temporaries)
    endif()
endfunction()
# The two tests around the others (called once, by the top folder).
function(zpx_test_temporaries_check)
    add_test(NAME temporaries.clear
             COMMAND ${CMAKE_COMMAND} -DFOLDER=${ZPX_TEST_TMPDIR} -DMODE=clear -P ${PROJECT_SOURCE_DIR}/cmake/TestTemporaries.cmake)
    add_test(NAME temporaries.left
             COMMAND ${CMAKE_COMMAND} -DFOLDER=${ZPX_TEST_TMPDIR} -DMODE=check -P ${PROJECT_SOURCE_DIR}/cmake/TestTemporaries.cmake)
    set_tests_properties(temporaries.clear PROPERTIES FIXTURES_SETUP zpx_temporaries)
    set_tests_properties(temporaries.left PROPERTIES FIXTURES_CLEANUP zpx_temporaries)
endfunction()

# A GoogleTest program; each test case becomes one CTest test. Tests run headless.
# Its sources compile as a unity build, ZPX_TEST_UNITY_BATCH files to one compiler run, over the shared
# precompiled gtest and standard headers: most of a test file's compile time is those headers and gtest's
# templates, the same in every file. Names in a test file's unnamed namespace are therefore seen by the other
# files of its batch: give helpers names of their own file's subject. ZPX_TEST_UNITY=OFF compiles file by file.
# A program's own compile definitions are fine (they must not change what the shared headers define); its
# compile options must stay those of zpx_test_compile_options, or it cannot use the shared headers.
#
# DEFAULT_ONLY regex names the program's tests that play the game or the tools as a whole scripted run (the
# program started on data, its trace and pictures checked): they get the label default_only, which the
# sanitizer preset's tests leave out (CMakePresets.json), as they cost that preset most of its time and the
# sanitizers find little there that the unit tests and the few runs they keep do not. SANITIZED regex names the
# runs among those that the sanitizer preset keeps all the same (the frame loop, saves and loads, restarts, the
# level change, the menus).
function(zpx_add_gtest name)
    cmake_parse_arguments(ARG "" "DEFAULT_ONLY;SANITIZED" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ZPX_TEST_UNITY)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZPX_TEST_UNITY_BATCH})
    else()
        set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    endif()
    zpx_test_compile_options(${name})
    if(ZPX_PRECOMPILED_HEADERS)
        zpx_test_pch_target()
        target_precompile_headers(${name} REUSE_FROM zpx_test_pch)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    # Linked at a fixed address: each test case starts the program afresh, and a position-independent program
    # relocates every pointer of its data at each start (about a million under the sanitizers, whose globals
    # carry pointers of their own), a good part of a short test's processor time there.
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_link_options(${name} PRIVATE -no-pie)
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    # The discovered tests' environment and fixture, set by a script CTest runs after the discovery: the
    # discovery hands each element of a list-valued property over as a property of its own, so an ENVIRONMENT
    # of several variables cannot go through its PROPERTIES.
    set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${properties}
         "if(${name}_TESTS)\n"
         "    set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
         "        ENVIRONMENT \"SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;ZPX_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;TMPDIR=${ZPX_TEST_TMPDIR}\"\n"
         "        FIXTURES_REQUIRED zpx_temporaries)\n"
         "endif()\n")
    if(ARG_DEFAULT_ONLY)
        if(NOT ARG_SANITIZED)
            set(ARG_SANITIZED "^$")
        endif()
        file(APPEND ${properties}
             "foreach(test IN LISTS ${name}_TESTS)\n"
             "    if(test MATCHES [[${ARG_DEFAULT_ONLY}]] AND NOT test MATCHES [[${ARG_SANITIZED}]])\n"
             "        set_tests_properties(\${test} PROPERTIES LABELS default_only)\n"
             "    endif()\n"
             "endforeach()\n")
    endif()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()

# A fuzz target: <area>/<Reader>Fuzz.cpp defines LLVMFuzzerTestOneInput and links the libraries it tests;
# its corpus is <area>/corpus/<reader>. In every build a replay program <name>_replay runs the committed
# corpus as the CTest test fuzz_replay.<name>, so the inputs found once stay fixed. With ZPX_FUZZ (clang,
# the fuzz preset; the libraries are instrumented there too) it also becomes the libFuzzer program
# <name>_fuzz, which scripts/fuzz runs.
function(zpx_add_fuzz name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    # The replay's main is compiled once for every replay program.
    if(NOT TARGET zpx_fuzz_replay_main)
        add_library(zpx_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    endif()
    add_executable(${name}_replay ${ARG_SOURCES} $<TARGET_OBJECTS:zpx_fuzz_replay_main>)
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS})
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${ARG_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES ENVIRONMENT "TMPDIR=${ZPX_TEST_TMPDIR}"
                                                        FIXTURES_REQUIRED zpx_temporaries)
    set_property(GLOBAL APPEND PROPERTY ZPX_FUZZ_TARGETS "${name}=${ARG_CORPUS}")
    if(ZPX_FUZZ)
        add_executable(${name}_fuzz ${ARG_SOURCES})
        target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS})
    endif()
endfunction()

# The tool library's processor folders, in the order their libraries are linked into zpx_tools. A folder
# takes part once it has a CMakeLists.txt (usually the one line `zpx_tool_folder(<folder>)`).
set(ZPX_TOOL_FOLDERS frame scene texture sound geometry lighting level)

# One processor folder of the tool library: the static library zpx_tools_<folder> of its sources (all its
# .cpp files unless SOURCES names them), with hidden symbols, built on the frame (except the frame itself).
# tools/library links every such library whole into zpx_tools.so.
function(zpx_tool_folder folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    add_library(zpx_tools_${folder} STATIC ${ARG_SOURCES})
    set_target_properties(zpx_tools_${folder} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(zpx_tools_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/tools)
    if(NOT folder STREQUAL "frame")
        target_link_libraries(zpx_tools_${folder} PUBLIC zpx_tools_frame)
    endif()
    target_link_libraries(zpx_tools_${folder} PUBLIC ${ARG_LIBS})
endfunction()

# One folder of the game layer (game/<folder>): an area of the one game library KestraneGame (game/CMakeLists.txt).
# Its .cpp files (all but those EXCLUDE names) are compiled as the object library KestraneGame_<folder>, built on
# GameEngine, and KestraneGame holds the objects of every folder: the folders call one another freely, as areas
# of one game. Headers are included by folder from game/ ("characters/KPerso.h").
function(zpx_game_folder folder)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(file ${ARG_EXCLUDE})
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endforeach()
    add_library(KestraneGame_${folder} OBJECT ${sources})
    target_include_directories(KestraneGame_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/game)
    target_link_libraries(KestraneGame_${folder} PUBLIC GameEngine)
endfunction()

# The name a game folder's code is linked by (an alias of KestraneGame): characters -> KestraneCharacters.
function(zpx_game_library_name folder out)
    string(SUBSTRING ${folder} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${folder} 1 -1 rest)
    set(${out} Kestrane${first}${rest} PARENT_SCOPE)
endfunction()

# The game layer's folders, the areas of KestraneGame.
set(ZPX_GAME_FOLDERS app level interface characters menus)
