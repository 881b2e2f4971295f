# Layers as CMake targets. Every layer sees only what it may: its own
# folders whole (a private include root) and the public headers of the
# layers it links (their public include roots, passed on by
# target_link_libraries). Both roots are folders of symbolic links in the
# build tree, so the sources stay where a reader looks for them and a header
# that is not in a root cannot be included: an include against the layer
# direction fails to compile.

# talvorn_layer(TARGET OWN folder... PUBLIC header-or-folder...)
#   OWN     folders under src/ that make up the layer (private root)
#   PUBLIC  headers or folders under src/ that other layers may include
function(talvorn_layer target)
  cmake_parse_arguments(L "" "" "OWN;PUBLIC" ${ARGN})
  set(pub ${CMAKE_BINARY_DIR}/include/${target})
  set(own ${CMAKE_BINARY_DIR}/include-own/${target})
  file(REMOVE_RECURSE ${pub} ${own})
  foreach(p ${L_PUBLIC})
    _talvorn_link(${p} ${pub})
  endforeach()
  foreach(p ${L_OWN})
    _talvorn_link(${p} ${own})
  endforeach()
  target_include_directories(${target} PUBLIC ${pub} PRIVATE ${own})
  set_property(TARGET ${target} PROPERTY TALVORN_OWN_INCLUDE ${own})
endfunction()

function(_talvorn_link path root)
  get_filename_component(dir ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${path} ${root}/${path} SYMBOLIC)
endfunction()

# talvorn_link_check(TARGET DEPS...): an executable that takes every object
# of TARGET whole and links it against DEPS only, so a call into a layer
# that TARGET may not use is an undefined reference at build time.
function(talvorn_link_check target)
  set(main ${CMAKE_BINARY_DIR}/layercheck/link_main.cpp)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main() { return 0; }\n")
  endif()
  add_executable(linkcheck_${target} ${main})
  set_target_properties(linkcheck_${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layercheck)
  target_link_libraries(linkcheck_${target} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>" ${ARGN})
endfunction()
