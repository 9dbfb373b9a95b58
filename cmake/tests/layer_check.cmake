# The module layer check (cmake/layers.cmake) on small made-up trees, each configured as a project
# of its own: a sound tree configures; a link upwards, a link within one line and a module on no
# line each fail with a message that names the modules.
#   cmake -DLAYERS=<layers.cmake> -DWORK=<folder> -DGENERATOR=<generator> -P layer_check.cmake
cmake_minimum_required(VERSION 3.25)

# expect: OK, or a regular expression the error message (white space folded) must match.
function(layer_case name expect body)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\nproject(LayerCase NONE)\ninclude(${LAYERS})\n"
       "${body}\nveldra_check_layers()\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -S ${dir} -B ${dir}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(expect STREQUAL "OK")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: the check refused a sound tree: ${err}")
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "${name}: configured, but the check should have refused it")
  elseif(NOT err MATCHES "${expect}")
    message(SEND_ERROR "${name}: refused with an unexpected message: ${err}")
  endif()
endfunction()

# Three lines; `top` links both lower lines and a library that is no module.
set(tree [[
set(VELDRA_MODULE_LAYERS "base" "middle other" "top")
add_library(System::lib INTERFACE IMPORTED)
veldra_layers_add_module(base)
veldra_layers_add_module(middle base)
veldra_layers_add_module(other)
]])

layer_case(sound OK "${tree}
veldra_layers_add_module(top middle base System::lib)")
layer_case(upward "Module middle links top, which is not below it" "${tree}
veldra_layers_add_module(top middle)
set_property(GLOBAL APPEND PROPERTY VELDRA_MODULE_LINKS_middle top)")
layer_case(same_line "Module other links middle, which is not below it" "${tree}
veldra_layers_add_module(top)
set_property(GLOBAL PROPERTY VELDRA_MODULE_LINKS_other middle)")
layer_case(unnamed "on no line of the module layers.* stray \\(links: base middle\\)" "${tree}
veldra_layers_add_module(top)
veldra_layers_add_module(stray base middle)")
