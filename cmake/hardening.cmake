# Every Linux build is hardened as Debian hardens its packages (dpkg-buildflags
# with hardening=+all): a stack canary in every function that holds an array or
# lends out a local's address, checked C library calls where a buffer's size is
# known, a probe of each page of a large stack frame, landing marks for
# indirect branches (x86-64: endbr64 at each function that may be reached
# through a pointer; arm64: those marked and return addresses signed), the
# tables of addresses read-only once the program is loaded (full RELRO), and a
# position-independent program, which the kernel loads at a random address,
# static as before (-static-pie). Included before any target: the options
# apply to everything built here.
#
# Sets CHTBCN_STATIC_LINK to the link options of a static program and
# CHTBCN_PIE_LINK to those of a dynamically linked one (the sanitizer builds,
# the native tests). CHTBCN_HARDENING_ENVIRONMENT tells the test of the
# binaries (tests/e2e/hardening_test.sh) what this kind of build leaves out, and why.

set(CHTBCN_HARDENING_ENVIRONMENT "")
set(CHTBCN_STATIC_LINK -static)
set(CHTBCN_PIE_LINK "")
if(WIN32)
  # The Windows programs: loaded at a random address (a relocatable image),
  # data never executable, and on 64-bit the whole address space for the
  # randomisation. Set in cmake/windows.cmake.
  return()
endif()

set(CHTBCN_HARDENING_FLAGS -fPIE -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  list(APPEND CHTBCN_HARDENING_FLAGS -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND CHTBCN_HARDENING_FLAGS -mbranch-protection=standard)
endif()
# The checked calls need the optimiser's knowledge of sizes: an unoptimised
# build (Debug) has none, and the C library warns. AddressSanitizer checks
# those calls itself, and the checked variants would hide them from it.
if(CHTBCN_SANITIZE OR CHTBCN_FUZZ)
  list(APPEND CHTBCN_HARDENING_ENVIRONMENT "CHTBCN_NO_FORTIFY=the sanitizer build: AddressSanitizer checks the C library's calls")
elseif(CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(APPEND CHTBCN_HARDENING_ENVIRONMENT "CHTBCN_NO_FORTIFY=an unoptimised (Debug) build")
else()
  list(APPEND CHTBCN_HARDENING_FLAGS -D_FORTIFY_SOURCE=2)
endif()
add_compile_options(${CHTBCN_HARDENING_FLAGS})
add_link_options(-Wl,-z,relro -Wl,-z,now)

# The static program is position-independent where the C library has the
# start-up file that relocates a static program (rcrt1.o): Debian's amd64 and
# arm64 have it, its armhf does not, and there the program stays static at a
# fixed address, with everything else above.
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=rcrt1.o
                OUTPUT_VARIABLE CHTBCN_RCRT1 OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${CHTBCN_RCRT1}" AND EXISTS "${CHTBCN_RCRT1}")
  set(CHTBCN_STATIC_LINK -static-pie)
else()
  list(APPEND CHTBCN_HARDENING_ENVIRONMENT
       "CHTBCN_NO_STATIC_PIE=the C library for ${CMAKE_SYSTEM_PROCESSOR} has no start-up file for a static position-independent program (rcrt1.o)")
endif()
# Named, not left to the compiler's default: after -static-pie, a -pie would
# make the program dynamic again.
set(CHTBCN_PIE_LINK -pie)

# The benchmark builds its floor with the same options (bench/run.sh).
list(JOIN CHTBCN_HARDENING_FLAGS " " CHTBCN_FLAGS_TEXT)
file(WRITE ${CMAKE_BINARY_DIR}/hardening-flags "${CHTBCN_FLAGS_TEXT} -Wl,-z,relro -Wl,-z,now ${CHTBCN_STATIC_LINK}\n")
