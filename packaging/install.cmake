# Installation and the Debian package (POSIX hosts): the program, its manual
# page, the example, the recipes, the licence and the systemd units.
include(GNUInstallDirs)
set(CHTBCN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Manual page and Debian changelog, compressed as Debian wants them: gzip -9n
# (no name, no time stamp, so the same source gives the same bytes).
set(CHTBCN_COMPRESSED ${CMAKE_CURRENT_BINARY_DIR}/compressed)
set(CHTBCN_MANPAGE_GZ ${CHTBCN_COMPRESSED}/chtbcn.1.gz)
set(CHTBCN_CHANGELOG_GZ ${CHTBCN_COMPRESSED}/changelog.gz)
foreach(pair "docs/chtbcn.1|${CHTBCN_MANPAGE_GZ}" "packaging/debian/changelog|${CHTBCN_CHANGELOG_GZ}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CHTBCN_COMPRESSED}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${output}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source} VERBATIM)
endforeach()
add_custom_target(chtbcn_compressed ALL DEPENDS ${CHTBCN_MANPAGE_GZ} ${CHTBCN_CHANGELOG_GZ})

install(TARGETS chtbcn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CHTBCN_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES example/CHTBCN.CFG DESTINATION ${CMAKE_INSTALL_DOCDIR}/example)
install(FILES example/nodes/NODE.DAT DESTINATION ${CMAKE_INSTALL_DOCDIR}/example/nodes)
# The README and the documents it links to, where its links lead.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/recipes.md docs/hacking.md docs/chat-available.png docs/chat-not-available.png
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES packaging/debian/copyright ${CHTBCN_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(PROGRAMS contrib/sysavail-node contrib/chat-availability DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/chtbcn)
# The system user of the units, made by systemd-sysusers (the package's postinst).
install(FILES packaging/sysusers/chtbcn.conf DESTINATION lib/sysusers.d)

# The units, written at install time for the prefix of that installation,
# under lib/systemd/system of the prefix (nothing outside it).
install(CODE "
  set(CHTBCN_UNIT_SOURCES \"${CHTBCN_PACKAGING_DIR}/systemd/chtbcn.service.in;${CHTBCN_PACKAGING_DIR}/systemd/chtbcn.timer;${CHTBCN_PACKAGING_DIR}/systemd/chtbcn.path;${CHTBCN_PACKAGING_DIR}/systemd/chtbcn@.service.in;${CHTBCN_PACKAGING_DIR}/systemd/chtbcn@.timer\")
  set(CHTBCN_UNIT_STAGING \"${CMAKE_CURRENT_BINARY_DIR}/units\")
  set(CHTBCN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(CHTBCN_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  include(\"${CHTBCN_PACKAGING_DIR}/install_units.cmake\")
")

# What only the Debian package carries.
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME chtbcn COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME chtbcn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ChatBeacon developers <maintainers@chatbeacon.invalid>")
set(CPACK_PACKAGE_VENDOR "the ChatBeacon authors")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publish the sysop's chat availability as BBS bulletins")
set(CPACK_PACKAGE_DESCRIPTION "ChatBeacon reads CHTBCN.CFG and the first record of a BBS node data file\nand writes a plain and an ANSI colour bulletin saying whether the sysop is\navailable for chat. It is run between callers from a BBS timed event,\ncron or a systemd timer.\n.\nMIT License.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is for the architecture its toolchain file names;
# otherwise cpack asks dpkg for the build machine's.
if(CHTBCN_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CHTBCN_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS dos2unix)
# The program is linked statically: it depends on no shared library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CHTBCN_PACKAGING_DIR}/debian/postinst;${CHTBCN_PACKAGING_DIR}/debian/prerm;${CHTBCN_PACKAGING_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package of both components: everything, and what only the package carries.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_CURRENT_BINARY_DIR};chtbcn;Unspecified;/;${CMAKE_CURRENT_BINARY_DIR};chtbcn;debian;/")
include(CPack)
