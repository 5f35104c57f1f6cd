# System DLLs a program needs only for what the user asks later are linked
# through delay imports: each is loaded at the first call of one of its
# functions instead of before the program's first line runs, together with
# everything it imports in turn.
#
# sunvale_delay_import(<target> <dll> <function>...) links <target> (and what
# links it) so. MSVC names the DLL to its linker; MinGW-w64 links a delay-import
# library made by dlltool from the functions listed.
function(sunvale_delay_import target dll)
  get_filename_component(name "${dll}" NAME_WE)
  if(MSVC)
    # The linker still takes the functions from the ordinary import library.
    target_link_options(${target} PUBLIC "/DELAYLOAD:${dll}")
    target_link_libraries(${target} PUBLIC ${name} delayimp)
    return()
  endif()
  find_program(SUNVALE_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool REQUIRED)
  set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}_delay.def")
  set(lib "${CMAKE_CURRENT_BINARY_DIR}/lib${name}_delay.a")
  list(JOIN ARGN "\n" exports)
  file(CONFIGURE OUTPUT "${def}" CONTENT "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
  add_custom_command(OUTPUT "${lib}"
    COMMAND "${SUNVALE_DLLTOOL}" --input-def "${def}" --dllname "${dll}" --output-delaylib "${lib}"
    DEPENDS "${def}"
    COMMENT "Delay-import library for ${dll}")
  add_custom_target(${name}_delay_import DEPENDS "${lib}")
  add_dependencies(${target} ${name}_delay_import)
  target_link_libraries(${target} PUBLIC "${lib}")
endfunction()
