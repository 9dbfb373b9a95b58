# The resource-script compiler: library (parser and writer), host program veldra_rc, and
# veldra_resources(<target> <file.rc>) that compiles a script into a target at build time.
veldra_module(win32_rc FOLDER ${CMAKE_CURRENT_LIST_DIR} TEST_DEPS win32_module)

add_executable(veldra_rc ${CMAKE_CURRENT_LIST_DIR}/tool/main.cpp)
target_link_libraries(veldra_rc PRIVATE win32_rc)

# veldra_resources(<target> <file.rc> [INCLUDE_DIRS <dirs...>] [MODULE <file name> | SHARED_OBJECT])
# Runs veldra_rc on the script and adds the generated source (which registers the resources of
# the program's module, or of the in-process resource module MODULE, at start-up; with
# SHARED_OBJECT, <target> is a shared object whose resources LoadLibrary registers under its
# module handle when it loads it) to <target>.
# Headers, pictures and message texts next to the script are dependencies.
function(veldra_resources target script)
  cmake_parse_arguments(R "SHARED_OBJECT" "MODULE" "INCLUDE_DIRS" ${ARGN})
  get_filename_component(abs ${script} ABSOLUTE)
  get_filename_component(dir ${abs} DIRECTORY)
  get_filename_component(stem ${abs} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_rc.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  # Pictures next to the script are read into it: a changed picture compiles it again.
  file(GLOB pictures CONFIGURE_DEPENDS ${dir}/*.bmp ${dir}/*.ico ${dir}/*.cur ${dir}/*.mc)
  set(args)
  foreach(d ${R_INCLUDE_DIRS})
    list(APPEND args -I ${d})
  endforeach()
  if(R_MODULE)
    list(APPEND args -m ${R_MODULE})
  elseif(R_SHARED_OBJECT)
    list(APPEND args -s)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND veldra_rc ${args} -o ${out} ${abs}
    DEPENDS veldra_rc ${abs} ${headers} ${pictures}
    COMMENT "Compiling resources ${stem}.rc"
    VERBATIM)
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE win32_module)
endfunction()

if(TARGET win32_rc_tests)
  veldra_resources(win32_rc_tests ${CMAKE_CURRENT_LIST_DIR}/tests/data/test.rc)
endif()
