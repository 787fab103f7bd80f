# One static library per folder of the layout. A folder without sources yet gets an empty
# translation unit, so later work adds sources and never structure.
set_property(GLOBAL PROPERTY ZK2_LIBRARIES "")

function(zk2_add_area_library name folder)
  cmake_parse_arguments(ARG "FLAT" "" "EXCLUDE" ${ARGN})
  if(ARG_FLAT)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  endif()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ex}(/|$)")
  endforeach()
  if(NOT sources)
    set(empty ${CMAKE_BINARY_DIR}/generated/empty/${name}.cpp)
    file(WRITE ${empty} "// ${folder} has no sources yet\n")
    set(sources ${empty})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/extern/ruvive/lib)
  target_link_libraries(${name} PUBLIC zk2_deps)
  set_property(GLOBAL APPEND PROPERTY ZK2_LIBRARIES ${name})
endfunction()

# zk2_all: every library of the project, linked as one group (the port, the kit and the engine
# call each other).
function(zk2_finish_libraries)
  get_property(libs GLOBAL PROPERTY ZK2_LIBRARIES)
  add_library(zk2_all INTERFACE)
  target_link_libraries(zk2_all INTERFACE "$<LINK_GROUP:RESCAN,${libs}>" zk2_deps)
endfunction()

# The build identifier: the source revision's first twelve hexadecimal digits.
function(zk2_build_id out)
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE id OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT id MATCHES "^[0-9a-f]+$")
    set(id 000000000000)
  endif()
  string(SUBSTRING "${id}000000000000" 0 12 id)
  set(${out} ${id} PARENT_SCOPE)
endfunction()
