# Writes the systemd units for the prefix this installation uses, so that
# ExecStart names the program where this installation puts it: the staging
# prefix of a package (/usr) or whatever --prefix said. Run at install time.
# In: CHTBCN_UNIT_SOURCES (the unit templates), CHTBCN_UNIT_STAGING (a folder
# of the build tree), CHTBCN_BINDIR and CHTBCN_MANDIR (relative to the prefix).
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(CHTBCN_UNIT_BINARY "${prefix}/${CHTBCN_BINDIR}/chtbcn")
# systemd checks man: references with man(1), which searches the system's
# manual folders only: a page installed elsewhere is named by its file.
if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
  set(CHTBCN_UNIT_DOCUMENTATION "man:chtbcn(1)")
else()
  set(CHTBCN_UNIT_DOCUMENTATION "file:${prefix}/${CHTBCN_MANDIR}/man1/chtbcn.1.gz")
endif()
file(MAKE_DIRECTORY "${CHTBCN_UNIT_STAGING}")
set(units "")
foreach(source IN LISTS CHTBCN_UNIT_SOURCES)
  get_filename_component(name "${source}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  configure_file("${source}" "${CHTBCN_UNIT_STAGING}/${name}" @ONLY)
  list(APPEND units "${CHTBCN_UNIT_STAGING}/${name}")
endforeach()
file(INSTALL DESTINATION "${prefix}/lib/systemd/system" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES ${units})
