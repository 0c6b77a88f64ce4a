# The Windows build: a static console program, its tests under Wine, and a flat
# ZIP for sysops. Included by the top-level list when building for Windows.

# Nothing but the system's own DLLs: the C and C++ run-times and the thread
# library are linked in.
target_link_options(chtbcn PRIVATE -static -s)

if(CHTBCN_TESTS)
  target_link_options(chtbcn_tests PRIVATE -static)
  # Holds a file open without sharing, as a BBS holding it exclusively would.
  add_executable(chtbcn_hold tests/windows/hold_file.cpp)
  target_link_options(chtbcn_hold PRIVATE -static -municode)
  target_compile_options(chtbcn_hold PRIVATE -municode)
  add_dependencies(chtbcn_tests chtbcn_hold)

  # The built programs under Wine on real files, the console in tmux beside the
  # Linux build (CHTBCN_LINUX_BINARY), and the package.
  set(CHTBCN_LINUX_BINARY "" CACHE FILEPATH "The Linux build of chtbcn, for the console comparison")
  file(GLOB CHTBCN_WINE_TESTS CONFIGURE_DEPENDS tests/windows/*_test.sh)
  foreach(script ${CHTBCN_WINE_TESTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME windows.${name} COMMAND bash ${script} $<TARGET_FILE:chtbcn> $<TARGET_FILE:chtbcn_hold>)
    set_tests_properties(windows.${name} PROPERTIES SKIP_RETURN_CODE 77)  # as the e2e scripts
  endforeach()
  # Packaging installs from this tree: nothing else may build meanwhile.
  set_tests_properties(windows.package_test PROPERTIES RUN_SERIAL TRUE)
  set_tests_properties(windows.wine_console_test PROPERTIES ENVIRONMENT "CHTBCN_LINUX_BINARY=${CHTBCN_LINUX_BINARY}")
endif()

# The package: `cpack -G ZIP` makes chtbcn-<version>-win64.zip with every file at
# its top.
install(TARGETS chtbcn RUNTIME DESTINATION . COMPONENT windows)
install(FILES README.md LICENSE DESTINATION . COMPONENT windows)
install(FILES dist/windows/CHTBCN.CFG dist/windows/chtbcn-task.cmd DESTINATION . COMPONENT windows)
set(CPACK_PACKAGE_NAME chtbcn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ChatBeacon authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publish the sysop's chat availability as BBS bulletins")
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_FILE_NAME chtbcn-${PROJECT_VERSION}-win64)
set(CPACK_ARCHIVE_FILE_NAME chtbcn-${PROJECT_VERSION}-win64)
# Read when the package is made, after every other setting: a ZIP has no prefix.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows-cpack.cmake)
include(CPack)
