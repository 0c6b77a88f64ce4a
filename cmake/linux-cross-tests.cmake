# The tests of a Linux cross build (ARM), under qemu: the unit tests (added
# with the others), the job suite's runs compared byte for byte with the build
# machine's own program (CHTBCN_HOST_BINARY) on the same trees, and the package.
if(CHTBCN_TESTS)
  # Static like the program, so qemu needs no loader or libraries of the target.
  target_link_options(chtbcn_tests PRIVATE ${CHTBCN_STATIC_LINK})
  set(CHTBCN_HOST_BINARY "" CACHE FILEPATH "The build machine's own build of chtbcn, for the byte-for-byte comparison")
  file(GLOB CHTBCN_CROSS_TESTS CONFIGURE_DEPENDS tests/cross/*_test.sh)
  foreach(script ${CHTBCN_CROSS_TESTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME cross.${name} COMMAND bash ${script} $<TARGET_FILE:chtbcn> ${CMAKE_CROSSCOMPILING_EMULATOR})
    # A script whose checks this machine cannot run ends with 77 (tests/e2e/lib.sh).
    set_tests_properties(cross.${name} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT
      "CHTBCN_HOST_BINARY=${CHTBCN_HOST_BINARY};CHTBCN_DEBIAN_ARCHITECTURE=${CHTBCN_DEBIAN_ARCHITECTURE}")
  endforeach()
  # The hardening read from the program, as for the build machine's own.
  add_test(NAME cross.hardening_test COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/hardening_test.sh $<TARGET_FILE:chtbcn>)
  set_tests_properties(cross.hardening_test PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${CHTBCN_HARDENING_ENVIRONMENT}")
  # Packaging installs from this tree: nothing else may build meanwhile.
  set_tests_properties(cross.package_test PROPERTIES RUN_SERIAL TRUE)
endif()
