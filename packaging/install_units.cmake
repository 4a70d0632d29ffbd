# Runs at install time (cmake --install, cpack), when the prefix is known: writes the systemd units with the folder
# of their option files and of the documentation filled in, and installs each option file only where none exists
# yet. An option file already in place (edited by its owner) is kept; the template goes beside it as
# <program>.dist, as dpkg does with a changed conffile.
#
# Set by the caller: PLC_PACKAGING_DIR (this folder), PLC_WORK_DIR (a scratch folder of the build tree),
# PLC_UNIT_DIR and PLC_DOC_DIR (relative: under the prefix), PLC_DEFAULTS_DIR (empty: by the prefix).

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(PLC_DEFAULTS_DIR)
  set(defaults_dir "${PLC_DEFAULTS_DIR}")
elseif(prefix STREQUAL "/usr" OR prefix STREQUAL "/")
  # A system install: the option files go where the system keeps them.
  set(defaults_dir "/etc/default")
else()
  # Any other prefix writes nothing outside it.
  set(defaults_dir "${prefix}/etc/default")
endif()
foreach(relative unit doc)
  string(TOUPPER "${relative}" name)
  set(${relative}_dir "${PLC_${name}_DIR}")
  if(NOT IS_ABSOLUTE "${${relative}_dir}")
    set(${relative}_dir "${prefix}/${${relative}_dir}")
  endif()
endforeach()
set(PLC_DEFAULTS_DIR "${defaults_dir}")
set(PLC_DOC_DIR "${doc_dir}")

foreach(program plcnetEndpoint deviceEndpoint)
  configure_file("${PLC_PACKAGING_DIR}/systemd/${program}.service" "${PLC_WORK_DIR}/${program}.service" @ONLY)
  file(INSTALL "${PLC_WORK_DIR}/${program}.service" DESTINATION "${unit_dir}")
  # The option files may hold credentials: readable by root only.
  set(template "${PLC_PACKAGING_DIR}/systemd/${program}.default")
  if(EXISTS "$ENV{DESTDIR}${defaults_dir}/${program}")
    message(STATUS "Kept: $ENV{DESTDIR}${defaults_dir}/${program} (the shipped template is ${program}.dist)")
    set(installed_name "${program}.dist")
  else()
    set(installed_name "${program}")
  endif()
  file(INSTALL "${template}" DESTINATION "${defaults_dir}" RENAME "${installed_name}"
       PERMISSIONS OWNER_READ OWNER_WRITE)
endforeach()
