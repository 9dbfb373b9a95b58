# Build-speed rules for every module (see veldra_module below and scripts/build-times):
#
# * Unity builds: the sources of a module library, and the test files of its tests, are compiled
#   in batches of several files per translation unit. Code in a .cpp must therefore be fit to
#   share a translation unit with its neighbours:
#     - no `using namespace` at file scope in a .cpp (put it inside a namespace or a function);
#     - file-local helpers (static functions, anonymous-namespace names, file-scope macros) get
#       names unique within the module, e.g. prefixed by the file's subject; #undef a macro at the
#       end of the file that defines it;
#     - a .cpp includes what it uses: the "tsan" preset builds without unity batches and without
#       precompiled headers, so a missing include shows there.
#   A module that cannot follow these rules passes NO_UNITY to veldra_module.
# * Precompiled headers: the module libraries share one of the standard library; the test programs
#   share one of the standard library and GoogleTest/gmock.
# * Links use lld when the toolchain has it.
# * VELDRA_SHARED_MODULES (the asan preset) links the code of every module outside testing/ into
#   one shared library, libveldra_modules.so, which every program links; programs do not relink
#   when only that library changes, so touching one module file costs a compile and one link.
#   The module targets then carry just headers and dependencies.
#
# * VELDRA_TEST_COMPILE_OPTIONS (the asan preset: -O0) go after the preset's flags on the test
#   programs' own files: test cases, fuzz targets and the test precompiled header. The code under
#   test keeps the preset's optimisation; the sanitizers and warnings are the same at -O0, and test
#   files, mostly gtest/gmock expansions, cost several times less to compile unoptimised.
#   VELDRA_OPTIMISED_TESTS names the test programs that keep the preset's optimisation: those whose
#   own code walks megabytes byte by byte while the code under test waits with a time limit.
#
# VELDRA_UNITY and VELDRA_PCH turn the first two off for a whole build.
option(VELDRA_UNITY "Compile modules and tests in unity batches" ON)
option(VELDRA_PCH "Use the shared precompiled headers" ON)
option(VELDRA_SHARED_MODULES "Link the module libraries into one shared library" OFF)
if(VELDRA_SHARED_MODULES)
  set(CMAKE_LINK_DEPENDS_NO_SHARED ON)  # a changed shared library relinks no program
endif()
set(VELDRA_TESTING_DIR ${PROJECT_SOURCE_DIR}/testing)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
set(VELDRA_UNITY_BATCH_LIB 4 CACHE STRING "Source files per unity batch of a module library")
set(VELDRA_UNITY_BATCH_TEST 8 CACHE STRING "Test files per unity batch of a test program")
set(VELDRA_TEST_COMPILE_OPTIONS "" CACHE STRING
    "Compile options of the test programs' own files, after the preset's flags (a list)")
set(VELDRA_OPTIMISED_TESTS "" CACHE STRING
    "Test programs whose files keep the preset's flags without VELDRA_TEST_COMPILE_OPTIONS (a list)")

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VELDRA_HAVE_LLD)
if(VELDRA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The headers of the shared precompiled headers: stable, heavy and used by most files.
set(VELDRA_PCH_STD
  <algorithm> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string>
  <string_view> <thread> <vector>)

# One target owns each precompiled header; the others reuse it (same flags, so one compile each).
# The library one is compiled position-independent like the libraries, the test one like programs.
function(veldra_pch_owner name kind)
  if(TARGET ${name} OR NOT VELDRA_PCH)
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/veldra_pch_stub.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Owner of a shared precompiled header.\n")
  endif()
  if(kind STREQUAL "TEST")
    add_library(${name} OBJECT ${stub})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE ${ARGN})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(${name} PRIVATE ${VELDRA_PCH_STD} <gtest/gtest.h> <gmock/gmock.h>)
  else()
    add_library(${name} OBJECT ${stub})
    target_precompile_headers(${name} PRIVATE ${VELDRA_PCH_STD})
  endif()
endfunction()

# Unity batches and the shared precompiled header for one target; kind is LIB or TEST.
function(veldra_speed_up target kind no_unity)
  if(VELDRA_UNITY AND NOT no_unity)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${VELDRA_UNITY_BATCH_${kind}})
  endif()
  set(k ${kind})
  set(options)
  if(kind STREQUAL "TEST" AND target IN_LIST VELDRA_OPTIMISED_TESTS)
    set(k OPTTEST)  # the preset's flags unchanged, so a precompiled header of its own
  elseif(kind STREQUAL "TEST")
    set(options ${VELDRA_TEST_COMPILE_OPTIONS})
    target_compile_options(${target} PRIVATE ${options})
  endif()
  if(VELDRA_PCH)
    string(TOLOWER ${k} k)
    veldra_pch_owner(veldra_pch_${k} ${kind} ${options})
    target_precompile_headers(${target} REUSE_FROM veldra_pch_${k})
  endif()
endfunction()

# veldra_module(<target> [FOLDER <dir>] [DEPS <targets...>] [TEST_DEPS <targets...>] [INTERFACE]
#               [NO_UNITY])
#
# One static library per module folder:
#   <dir>/include/   public headers (added to the include path of users)
#   <dir>/src/       implementation files (*.cpp, *.c, searched recursively)
#   <dir>/tests/     GoogleTest files (*.cpp); built into <target>_tests and discovered by ctest
# Sources are found by glob so that adding a file needs no edit here.
function(veldra_module target)
  cmake_parse_arguments(M "INTERFACE;NO_UNITY" "FOLDER" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  # For the layer check (cmake/layers.cmake).
  veldra_layers_add_module(${target} ${M_DEPS} ${M_PRIVATE_DEPS})
  if(NOT M_FOLDER)
    set(M_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${M_FOLDER}/src/*.cpp ${M_FOLDER}/src/*.c)
  cmake_path(IS_PREFIX VELDRA_TESTING_DIR ${M_FOLDER} NORMALIZE is_testing)
  if(srcs AND VELDRA_SHARED_MODULES AND NOT is_testing)
    # The module's code goes into the one shared library of all modules; the module's name
    # carries only its headers and dependencies.
    add_library(${target}_objs OBJECT ${srcs})
    target_include_directories(${target}_objs PRIVATE ${M_FOLDER}/src)
    target_link_libraries(${target}_objs PRIVATE ${target} ${M_PRIVATE_DEPS})
    veldra_speed_up(${target}_objs LIB "${M_NO_UNITY}")
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${M_FOLDER}/include)
    # Programs that used a private dependency through the static library still find it.
    set(link_only)
    foreach(d ${M_PRIVATE_DEPS})
      list(APPEND link_only "$<LINK_ONLY:${d}>")
    endforeach()
    target_link_libraries(${target} INTERFACE ${M_DEPS} ${link_only})
    # The shared library is made in the top folder: imported targets found here must be seen there.
    foreach(d ${M_DEPS} ${M_PRIVATE_DEPS})
      if(TARGET ${d})
        get_target_property(imported ${d} IMPORTED)
        get_target_property(global ${d} IMPORTED_GLOBAL)
        get_target_property(where ${d} SOURCE_DIR)
        if(imported AND NOT global AND where STREQUAL CMAKE_CURRENT_SOURCE_DIR)
          set_target_properties(${d} PROPERTIES IMPORTED_GLOBAL TRUE)
        endif()
      endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VELDRA_SHARED_MODULE_LIBS ${target})
  elseif(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${M_FOLDER}/include PRIVATE ${M_FOLDER}/src)
    target_link_libraries(${target} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    veldra_speed_up(${target} LIB "${M_NO_UNITY}")
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${M_FOLDER}/include)
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()

  if(VELDRA_BUILD_TESTS AND EXISTS ${M_FOLDER}/tests)
    file(GLOB test_srcs CONFIGURE_DEPENDS ${M_FOLDER}/tests/*.cpp)
    if(test_srcs)
      add_executable(${target}_tests ${test_srcs})
      target_include_directories(${target}_tests PRIVATE ${M_FOLDER}/src ${M_FOLDER}/tests)
      target_link_libraries(${target}_tests PRIVATE ${target} ${M_TEST_DEPS} veldra_testing
                            GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${target}_tests PRIVATE
        VELDRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VELDRA_BINARY_DIR="${PROJECT_BINARY_DIR}")
      veldra_speed_up(${target}_tests TEST "${M_NO_UNITY}")
      gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           PROPERTIES LABELS ${target})
    endif()
  endif()

  # <dir>/fuzz/<name>.cpp: one fuzz target per file, seeded from <dir>/fuzz/corpus/<name>/.
  # Targets also see <dir>/src and may use testing_support::ScopedRoot for a fresh system root.
  # The "fuzz" preset builds libFuzzer programs fuzz_<name>; every other preset with tests builds
  # one replay program per module, <target>_fuzz_replay, holding all its targets (each file's
  # entry points renamed after the file, so one link serves them all), and a ctest
  # fuzz_<name>_replay per target that runs it over its corpus.
  if(EXISTS ${M_FOLDER}/fuzz)
    file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${M_FOLDER}/fuzz/*.cpp)
    if(fuzz_srcs AND VELDRA_BUILD_FUZZ)
      foreach(f ${fuzz_srcs})
        get_filename_component(fname ${f} NAME_WE)
        add_executable(fuzz_${fname} ${f})
        target_include_directories(fuzz_${fname} PRIVATE ${M_FOLDER}/src)
        # Test-only support (the UI driver) is not built in this preset: link what exists.
        set(fuzz_deps)
        foreach(d ${M_TEST_DEPS})
          list(APPEND fuzz_deps $<TARGET_NAME_IF_EXISTS:${d}>)
        endforeach()
        target_link_libraries(fuzz_${fname} PRIVATE ${target} ${fuzz_deps} veldra_scoped_root)
        target_link_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      endforeach()
    elseif(fuzz_srcs AND VELDRA_BUILD_TESTS)
      set(replay ${target}_fuzz_replay)
      set(decls "")
      set(rows "")
      foreach(f ${fuzz_srcs})
        get_filename_component(fname ${f} NAME_WE)
        set_source_files_properties(${f} PROPERTIES COMPILE_DEFINITIONS
          "LLVMFuzzerTestOneInput=VeldraFuzzOne_${fname};LLVMFuzzerInitialize=VeldraFuzzInit_${fname}")
        string(APPEND decls
          "extern \"C\" int VeldraFuzzOne_${fname}(const std::uint8_t*, std::size_t);\n"
          "extern \"C\" __attribute__((weak)) int VeldraFuzzInit_${fname}(int*, char***);\n")
        string(APPEND rows "    {\"${fname}\", VeldraFuzzOne_${fname}, VeldraFuzzInit_${fname}},\n")
        add_test(NAME fuzz_${fname}_replay
                 COMMAND ${replay} ${fname} ${M_FOLDER}/fuzz/corpus/${fname})
        set_tests_properties(fuzz_${fname}_replay PROPERTIES LABELS "fuzz_replay;${target}")
      endforeach()
      set(table ${CMAKE_CURRENT_BINARY_DIR}/${replay}_targets.cpp)
      file(GENERATE OUTPUT ${table} CONTENT
        "// The fuzz targets of this program, by name.\n#include \"fuzz_replay_targets.h\"\n\n${decls}\nconst VeldraFuzzTarget kVeldraFuzzTargets[] = {\n${rows}};\nconst std::size_t kVeldraFuzzTargetCount = sizeof kVeldraFuzzTargets / sizeof kVeldraFuzzTargets[0];\n")
      # The replay driver's main is compiled once for every replay program.
      if(NOT TARGET veldra_fuzz_replay_main)
        add_library(veldra_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/testing/fuzz/replay_main.cpp)
        target_include_directories(veldra_fuzz_replay_main PUBLIC ${PROJECT_SOURCE_DIR}/testing/fuzz)
        target_compile_options(veldra_fuzz_replay_main PRIVATE ${VELDRA_TEST_COMPILE_OPTIONS})
      endif()
      add_executable(${replay} ${fuzz_srcs} ${table})
      target_include_directories(${replay} PRIVATE ${M_FOLDER}/src)
      target_link_libraries(${replay} PRIVATE ${target} ${M_TEST_DEPS} veldra_scoped_root
                            veldra_fuzz_replay_main)
      target_compile_options(${replay} PRIVATE ${VELDRA_TEST_COMPILE_OPTIONS})
    endif()
  endif()
endfunction()

# With VELDRA_SHARED_MODULES: builds libveldra_modules.so from the modules' objects and links it
# into every program. The top folder calls it last, once every folder is read.
function(veldra_all_targets dir out)
  get_property(t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s ${subs})
    veldra_all_targets(${s} more)
    list(APPEND t ${more})
  endforeach()
  set(${out} ${t} PARENT_SCOPE)
endfunction()

function(veldra_link_shared_modules)
  get_property(mods GLOBAL PROPERTY VELDRA_SHARED_MODULE_LIBS)
  if(NOT mods)
    return()
  endif()
  set(objs)
  foreach(m ${mods})
    list(APPEND objs $<TARGET_OBJECTS:${m}_objs>)
  endforeach()
  add_library(veldra_modules SHARED ${objs})
  set_target_properties(veldra_modules PROPERTIES LINKER_LANGUAGE CXX)
  target_link_libraries(veldra_modules PRIVATE ${mods})
  veldra_all_targets(${PROJECT_SOURCE_DIR} all)
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${t} PRIVATE veldra_modules)
    endif()
  endforeach()
endfunction()
