# Installs the Python package vrax for each interpreter found at configure
# time (the python3 on PATH and Debian's /usr/bin/python3), given as
# VRAX_PYTHON_INTERPRETERS: "python|folder below the prefix|1 if it searches that
# folder|its own folder for packages" each. An interpreter that searches the
# prefix's folder gets the package there. One that does not (a pyenv one)
# gets it in its own folder when this is the install that was configured
# (no DESTDIR, the same prefix); else it goes under the prefix, and a note
# says to set PYTHONPATH.
set(done "")
foreach(interpreter IN LISTS VRAX_PYTHON_INTERPRETERS)
  string(REPLACE "|" ";" interpreter "${interpreter}")
  list(GET interpreter 0 python)
  list(GET interpreter 1 relative)
  list(GET interpreter 2 searched)
  list(GET interpreter 3 own)
  set(note "")
  if(searched OR NOT "$ENV{DESTDIR}" STREQUAL "" OR NOT CMAKE_INSTALL_PREFIX STREQUAL VRAX_CONFIGURED_PREFIX)
    set(destination "${CMAKE_INSTALL_PREFIX}/${relative}")
    if(NOT searched OR NOT CMAKE_INSTALL_PREFIX STREQUAL VRAX_CONFIGURED_PREFIX)
      set(note "Note: ${python} does not import from ${destination}; set PYTHONPATH=${destination} to use vrax there.")
    endif()
  else()
    set(destination "${own}")
  endif()
  list(FIND done "${destination}" index)
  if(index EQUAL -1)
    list(APPEND done "${destination}")
    file(INSTALL DESTINATION "${destination}/vrax" TYPE FILE FILES ${VRAX_PYTHON_FILES})
    set(VRAX_LIBRARY "${CMAKE_INSTALL_PREFIX}/${VRAX_LIBDIR}/${VRAX_SONAME}")
    # file(INSTALL) puts DESTDIR in front of the destination itself;
    # configure_file does not.
    configure_file("${VRAX_SOURCE_DIR}/python/vrax/_location.py.in" "$ENV{DESTDIR}${destination}/vrax/_location.py" @ONLY)
    message(STATUS "Installing: $ENV{DESTDIR}${destination}/vrax/_location.py")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${destination}/vrax/_location.py")
  endif()
  if(note)
    message(STATUS "${note}")
  endif()
endforeach()
