# qin_add_subsystem(<target> [DEPENDS <targets>...])
#
# The library of one folder: an object library of every *.cpp and *.c at the
# folder's top.  The folder is a public include directory, so its headers
# are included by bare name by the folder itself and by every target that
# depends on it.
function(qin_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} OBJECT ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DEPENDS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  endif()
endfunction()
