# Build helpers shared by the library, the modules, the tests and the benchmarks.

set(NORV_WARNINGS -Wall -Wextra)

include(GNUInstallDirs)
set(NORV_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/norv)

# Every binary of the build, the library included, is instrumented alike, or the
# sanitizers miss what crosses the library's boundary.
function(norv_apply_sanitizer)
  if(NORV_SANITIZE STREQUAL "address")
    # vptr is left out: it reports false type mismatches for classes whose type
    # information lives in another shared object (the plug-in modules).
    set(flags -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
              -fno-sanitize-recover=undefined)
  elseif(NORV_SANITIZE STREQUAL "thread")
    set(flags -fsanitize=thread -fno-omit-frame-pointer)
  elseif(NOT NORV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "NORV_SANITIZE must be empty, address or thread")
  endif()
  if(flags)
    add_compile_options(${flags})
    add_link_options(${flags})
  endif()
endfunction()

# Plug-in modules are loaded by name pattern "*.nrv", so they carry no "lib"
# prefix and the suffix ".nrv" (the same helper as the installed package's),
# and land next to the host.
include(${CMAKE_CURRENT_LIST_DIR}/NorvModule.cmake)
function(norv_add_module name)
  add_library(${name} MODULE ${ARGN})
  norv_configure_module(${name})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  target_compile_options(${name} PRIVATE ${NORV_WARNINGS})
  # Each module is an install component of its own name, which the packaging
  # puts into the package it belongs to.
  if(PROJECT_IS_TOP_LEVEL)
    install(TARGETS ${name} LIBRARY DESTINATION ${NORV_PLUGIN_INSTALL_DIR} COMPONENT ${name})
  endif()
endfunction()

# A module built only for the tests: same shape as a plug-in, kept out of the
# host's folder so that the host never loads it.
function(norv_add_test_module name)
  add_library(${name} MODULE ${ARGN})
  norv_configure_module(${name})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/testmodules/${name})
  target_compile_options(${name} PRIVATE ${NORV_WARNINGS})
endfunction()

# One GoogleTest executable per source folder; every case is its own ctest test
# with a timeout, so a hang fails one named case.
function(norv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Norv::NrvCore GTest::gtest GTest::gtest_main ${T_LIBS})
  target_compile_options(${name} PRIVATE ${NORV_WARNINGS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  # Each parameterised case is named by its suite's name generator; without
  # NO_PRETTY_VALUES ctest would append the printed parameter (for a struct,
  # a hex dump of its bytes) to the name as well.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
