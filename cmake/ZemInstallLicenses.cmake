# Installs the copyright files of the software that programs include: for
# every shared library they load (and each EXTRA_LIBRARIES file name, which may
# hold wildcards), the Debian package that ships it and that package's
# /usr/share/doc/<package>/copyright, copied to DESTINATION/<package>.
#
#   cmake -DPROGRAMS="a;b" -DEXTRA_LIBRARIES="libxml2.so.*" -DDESTINATION=dir -P ZemInstallLicenses.cmake

if(NOT PROGRAMS OR NOT DESTINATION)
  message(FATAL_ERROR "ZemInstallLicenses.cmake needs PROGRAMS and DESTINATION")
endif()

# The libraries each program loads, as the loader finds them.
set(libraries "")
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ldd ${program} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  foreach(line IN LISTS lines)
    # "name => /path (address)", or "/path (address)" for the loader itself.
    if(line MATCHES "=> (/[^ ]+)")
      list(APPEND libraries ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[ \t]*(/[^ ]+)")
      list(APPEND libraries ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
foreach(name IN LISTS EXTRA_LIBRARIES)
  file(GLOB found /usr/lib/*/${name} /usr/lib/${name})
  if(NOT found)
    message(FATAL_ERROR "${name} is not installed")
  endif()
  list(APPEND libraries ${found})
endforeach()

# dpkg knows each file under one of its names: with /usr merged into /, a
# library may be registered as /lib/... or /usr/lib/..., by its real name or
# by a link.
set(candidates "")
foreach(library IN LISTS libraries)
  file(REAL_PATH ${library} real)
  foreach(path ${library} ${real})
    list(APPEND candidates ${path})
    if(path MATCHES "^/usr(/.*)$")
      list(APPEND candidates ${CMAKE_MATCH_1})
    else()
      list(APPEND candidates /usr${path})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES candidates)
execute_process(COMMAND dpkg-query -S ${candidates} OUTPUT_VARIABLE owners ERROR_QUIET)
string(REGEX MATCHALL "[^\n]+" lines "${owners}")
set(packages "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^:, ]+)(:[^:]+)?: ")
    list(APPEND packages ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)
if(NOT packages)
  message(FATAL_ERROR "No package found for the libraries of ${PROGRAMS}")
endif()

file(REMOVE_RECURSE ${DESTINATION})
file(MAKE_DIRECTORY ${DESTINATION})
foreach(package IN LISTS packages)
  set(copyright /usr/share/doc/${package}/copyright)
  if(EXISTS ${copyright})
    file(COPY_FILE ${copyright} ${DESTINATION}/${package})
  endif()
endforeach()
