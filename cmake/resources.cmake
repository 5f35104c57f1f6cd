# Compiles a resource script into the target: wrc for winelib, windres for MinGW,
# the native RC compiler for MSVC.
function(sunvale_add_resources target rcfile)
  get_filename_component(rc "${rcfile}" ABSOLUTE)
  get_filename_component(rcdir "${rc}" DIRECTORY)
  get_filename_component(name "${rc}" NAME_WE)
  file(GLOB_RECURSE deps "${rcdir}/*")
  if(MSVC)
    target_sources(${target} PRIVATE "${rc}")
  elseif(SUNVALE_WINELIB)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.res")
    add_custom_command(OUTPUT "${out}"
      COMMAND /usr/lib/wine/wrc -I "${rcdir}" -I "${PROJECT_SOURCE_DIR}" -o "${out}" "${rc}"
      DEPENDS ${deps} VERBATIM)
    add_custom_target(${target}_res DEPENDS "${out}")
    add_dependencies(${target} ${target}_res)
    target_link_options(${target} PRIVATE "${out}")
  else()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}.res.o")
    add_custom_command(OUTPUT "${out}"
      COMMAND ${CMAKE_RC_COMPILER} -I "${rcdir}" -I "${PROJECT_SOURCE_DIR}" -O coff -o "${out}" "${rc}"
      DEPENDS ${deps} VERBATIM)
    target_sources(${target} PRIVATE "${out}")
  endif()
endfunction()
