# The Windows build: a static console program with its version resource, its
# tests under Wine, and a flat ZIP for sysops. Included by the top-level list
# when building for Windows, 32-bit or 64-bit.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CHTBCN_WINDOWS_KIND win64)
else()
  set(CHTBCN_WINDOWS_KIND win32)  # a pure 32-bit Wine prefix runs its tests
endif()

# Nothing but the system's own DLLs: the C and C++ run-times and the thread
# library are linked in. Loaded at a random address (its relocations kept),
# its data never executable, and on 64-bit randomised over the whole address
# space: named here, not left to the linker's defaults.
target_link_options(chtbcn PRIVATE -static -s -Wl,--dynamicbase,--nxcompat)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_link_options(chtbcn PRIVATE -Wl,--high-entropy-va)
endif()
# The XP stand-ins for newer calls that the run-time libraries import: linked
# as objects of their own, so that they are there before the libraries ask.
add_library(chtbcn_xp_calls OBJECT src/runtime/host/windows/windows_xp_calls.cpp)
target_include_directories(chtbcn_xp_calls PRIVATE src)
set_target_properties(chtbcn_xp_calls PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
target_link_libraries(chtbcn PRIVATE chtbcn_xp_calls)
enable_language(RC)
configure_file(src/chtbcn.rc.in chtbcn.rc @ONLY)
target_sources(chtbcn PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/chtbcn.rc)

if(CHTBCN_TESTS)
  target_link_options(chtbcn_tests PRIVATE -static)
  target_link_libraries(chtbcn_tests PRIVATE chtbcn_xp_calls)
  # Holds a file open without sharing, as a BBS holding it exclusively would.
  add_executable(chtbcn_hold tests/windows/hold_file.cpp)
  target_link_options(chtbcn_hold PRIVATE -static -municode)
  target_compile_options(chtbcn_hold PRIVATE -municode)
  # Reads a bulletin over and over as a BBS showing it does, telling torn reads.
  add_executable(chtbcn_poll tests/windows/poll_file.cpp)
  target_link_options(chtbcn_poll PRIVATE -static -municode)
  target_compile_options(chtbcn_poll PRIVATE -municode)
  add_dependencies(chtbcn_tests chtbcn_hold chtbcn_poll)

  # The built programs under Wine on real files, the console in tmux beside the
  # Linux build (CHTBCN_LINUX_BINARY), and the package.
  set(CHTBCN_LINUX_BINARY "" CACHE FILEPATH "The Linux build of chtbcn, for the console comparison")
  file(GLOB CHTBCN_WINE_TESTS CONFIGURE_DEPENDS tests/windows/*_test.sh)
  set(CHTBCN_WINDOWS_TESTS unit)
  # The loader's flags, read from the program's headers.
  add_test(NAME windows.hardening_test COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/hardening_test.sh $<TARGET_FILE:chtbcn>)
  set_tests_properties(windows.hardening_test PROPERTIES SKIP_RETURN_CODE 77)
  foreach(script ${CHTBCN_WINE_TESTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME windows.${name} COMMAND bash ${script} $<TARGET_FILE:chtbcn> $<TARGET_FILE:chtbcn_hold>
                                    $<TARGET_FILE:chtbcn_poll>)
    list(APPEND CHTBCN_WINDOWS_TESTS windows.${name})
    set_tests_properties(windows.${name} PROPERTIES SKIP_RETURN_CODE 77)  # as the e2e scripts
  endforeach()
  # Each architecture's tests in a Wine prefix of that architecture.
  set_property(TEST ${CHTBCN_WINDOWS_TESTS} APPEND PROPERTY ENVIRONMENT CHTBCN_WINEARCH=${CHTBCN_WINDOWS_KIND})
  # Packaging installs from this tree: nothing else may build meanwhile.
  set_tests_properties(windows.package_test PROPERTIES RUN_SERIAL TRUE)
  set_property(TEST windows.wine_console_test APPEND PROPERTY ENVIRONMENT "CHTBCN_LINUX_BINARY=${CHTBCN_LINUX_BINARY}")
  set_property(TEST windows.package_test APPEND PROPERTY ENVIRONMENT
               "CHTBCN_PACKAGE=chtbcn-${PROJECT_VERSION}-${CHTBCN_WINDOWS_KIND}.zip"
               "CHTBCN_WINDOWS_VERSION=${CMAKE_SYSTEM_VERSION}")
endif()

# The package: `cpack -G ZIP` makes chtbcn-<version>-win64.zip (or -win32.zip)
# with the kit at its top: the program, the Task Scheduler script, the example
# configuration and the Windows texts in CR LF.
configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE DOS)
install(TARGETS chtbcn RUNTIME DESTINATION . COMPONENT windows)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt dist/windows/README.txt dist/windows/CHTBCN.CFG
              dist/windows/chtbcn-task.cmd DESTINATION . COMPONENT windows)
set(CPACK_PACKAGE_NAME chtbcn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ChatBeacon authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publish the sysop's chat availability as BBS bulletins")
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_FILE_NAME chtbcn-${PROJECT_VERSION}-${CHTBCN_WINDOWS_KIND})
set(CPACK_ARCHIVE_FILE_NAME chtbcn-${PROJECT_VERSION}-${CHTBCN_WINDOWS_KIND})
# Read when the package is made, after every other setting: a ZIP has no prefix.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows-cpack.cmake)
include(CPack)
