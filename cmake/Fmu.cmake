# qin_add_fmu(<identifier> MODEL <object library> [RESOURCES <dir>] [SOURCES <files>...])
#
# Links one FMI library: the model objects (and further model sources), the
# FMI layer and the run-time,
# with the numeric archives hidden, and lays it out as an FMU tree
#   ${QIN_FMU_ROOT}/<identifier>/binaries/linux64/<identifier>.so
#   ${QIN_FMU_ROOT}/<identifier>/resources/
# The standalone program and its driver are linked in, hidden: no exported
# function reaches them.
# Only the 44 fmi2 functions are exported, in one symbol version named
# after the identifier.
function(qin_add_fmu identifier)
  cmake_parse_arguments(ARG "" "MODEL;RESOURCES" "SOURCES" ${ARGN})
  set(dir ${QIN_FMU_ROOT}/${identifier})
  set(script ${CMAKE_BINARY_DIR}/versions/${identifier}.map)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/fmi2_exports.txt exports)
  set(text "${identifier} {\n  global:\n")
  foreach(e ${exports})
    string(APPEND text "    ${e};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(WRITE ${script} "${text}")

  add_library(${identifier} SHARED $<TARGET_OBJECTS:${ARG_MODEL}> ${ARG_SOURCES} ${QIN_FMI_OBJECTS}
    ${QIN_STANDALONE_OBJECTS})
  set_target_properties(${identifier} PROPERTIES
    PREFIX "" OUTPUT_NAME ${identifier}
    LIBRARY_OUTPUT_DIRECTORY ${dir}/binaries/linux64
    LINK_DEPENDS ${script})
  target_link_libraries(${identifier} PRIVATE
    qin_core
    -Wl,--start-group ${QIN_NUMERIC_ARCHIVES} -Wl,--end-group
    ${QIN_SYSTEM_LIBS})
  target_link_options(${identifier} PRIVATE
    -Wl,--version-script=${script} -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,-Bsymbolic)
  file(MAKE_DIRECTORY ${dir}/resources)
  if(ARG_RESOURCES)
    add_custom_command(TARGET ${identifier} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${ARG_RESOURCES} ${dir}/resources)
  endif()
endfunction()

# qin_add_standalone(<name> MODEL <object library> [SOURCES <files>...])
#
# The stand-alone executable of one model: its main calls quillrunMain.
function(qin_add_standalone name)
  cmake_parse_arguments(ARG "" "MODEL" "SOURCES" ${ARGN})
  add_executable(${name} ${QIN_STANDALONE_MAIN} $<TARGET_OBJECTS:${ARG_MODEL}> ${ARG_SOURCES} ${QIN_FMI_OBJECTS}
    ${QIN_STANDALONE_OBJECTS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fmi/standalone)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standalone)
  target_link_libraries(${name} PRIVATE qin_core
    -Wl,--start-group ${QIN_NUMERIC_ARCHIVES} -Wl,--end-group ${QIN_SYSTEM_LIBS})
endfunction()
