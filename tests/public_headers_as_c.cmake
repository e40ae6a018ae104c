# Compiles every public header of the engine on its own as C, warnings as
# errors, so that a C game module can use them. Run by CTest:
#   cmake -DCC=<C compiler> -DINCLUDE=<engine/include> -DWORK=<scratch folder> -P this file
file(GLOB headers ${INCLUDE}/vorn2/*.h)
if(NOT headers)
  message(FATAL_ERROR "no public headers under ${INCLUDE}/vorn2")
endif()
# A folder of this run's own: runs side by side must not share the sources.
string(RANDOM LENGTH 12 run)
set(WORK ${WORK}/${run})
file(MAKE_DIRECTORY ${WORK})
set(failed)
foreach(header ${headers})
  get_filename_component(name ${header} NAME)
  string(REPLACE "." "_" stem ${name})
  set(source ${WORK}/${stem}.c)
  file(WRITE ${source} "#include \"vorn2/${name}\"\n#include \"vorn2/${name}\"\nint ${stem}_compiles_as_c;\n")
  execute_process(COMMAND ${CC} -std=c11 -fsyntax-only -Wall -Wextra -Wpedantic -Wstrict-prototypes
                          -Werror -I${INCLUDE} ${source}
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message("${name} does not compile as C:\n${errors}")
    list(APPEND failed ${name})
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failed)
  message(FATAL_ERROR "public headers that are not C: ${failed}")
endif()
