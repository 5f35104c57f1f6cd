# Compiles a resource script into the target: windres for MinGW, the native RC
# compiler for MSVC.
function(sunvale_add_resources target rcfile)
  get_filename_component(rc "${rcfile}" ABSOLUTE)
  get_filename_component(rcdir "${rc}" DIRECTORY)
  get_filename_component(name "${rc}" NAME_WE)
  file(GLOB_RECURSE deps "${rcdir}/*")
  if(MSVC)
    target_sources(${target} PRIVATE "${rc}")
  else()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}.res.o")
    add_custom_command(OUTPUT "${out}"
      COMMAND ${CMAKE_RC_COMPILER} -I "${rcdir}" -I "${PROJECT_SOURCE_DIR}" -O coff -o "${out}" "${rc}"
      DEPENDS ${deps} VERBATIM)
    target_sources(${target} PRIVATE "${out}")
  endif()
endfunction()
