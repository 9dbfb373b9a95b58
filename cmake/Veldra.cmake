# veldra_module(<target> [FOLDER <dir>] [DEPS <targets...>] [TEST_DEPS <targets...>] [INTERFACE])
#
# One static library per module folder:
#   <dir>/include/   public headers (added to the include path of users)
#   <dir>/src/       implementation files (*.cpp, *.c, searched recursively)
#   <dir>/tests/     GoogleTest files (*.cpp); built into <target>_tests and discovered by ctest
# Sources are found by glob so that adding a file needs no edit here.
function(veldra_module target)
  cmake_parse_arguments(M "INTERFACE" "FOLDER" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  if(NOT M_FOLDER)
    set(M_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${M_FOLDER}/src/*.cpp ${M_FOLDER}/src/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${M_FOLDER}/include PRIVATE ${M_FOLDER}/src)
    target_link_libraries(${target} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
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
      gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
                           PROPERTIES LABELS ${target})
    endif()
  endif()

  # <dir>/fuzz/<name>.cpp: one fuzz target per file, seeded from <dir>/fuzz/corpus/<name>/.
  # Targets also see <dir>/src and may use testing_support::ScopedRoot for a fresh system root.
  # The "fuzz" preset builds libFuzzer programs fuzz_<name>; every other preset with tests builds
  # fuzz_<name>_replay and a ctest of the same name that runs the target over its corpus.
  if(EXISTS ${M_FOLDER}/fuzz)
    file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${M_FOLDER}/fuzz/*.cpp)
    foreach(f ${fuzz_srcs})
      get_filename_component(fname ${f} NAME_WE)
      if(VELDRA_BUILD_FUZZ)
        add_executable(fuzz_${fname} ${f})
        target_include_directories(fuzz_${fname} PRIVATE ${M_FOLDER}/src)
        target_link_libraries(fuzz_${fname} PRIVATE ${target} ${M_TEST_DEPS} veldra_scoped_root)
        target_link_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      elseif(VELDRA_BUILD_TESTS)
        add_executable(fuzz_${fname}_replay ${f} ${PROJECT_SOURCE_DIR}/testing/fuzz/replay_main.cpp)
        target_include_directories(fuzz_${fname}_replay PRIVATE ${M_FOLDER}/src)
        target_link_libraries(fuzz_${fname}_replay PRIVATE ${target} ${M_TEST_DEPS} veldra_scoped_root)
        add_test(NAME fuzz_${fname}_replay
                 COMMAND fuzz_${fname}_replay ${M_FOLDER}/fuzz/corpus/${fname})
        set_tests_properties(fuzz_${fname}_replay PROPERTIES LABELS "fuzz_replay;${target}")
      endif()
    endforeach()
  endif()
endfunction()
