# What the installed package carries beyond the targets: the module helper,
# a pkg-config file, and the Debian packages (cpack -G DEB), one per install
# component group. Included last, after every install rule of the tree.

set(norv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Norv)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/NorvModule.cmake DESTINATION ${norv_cmake_dir} COMPONENT development)

# pkg-config: written when installing, so that its prefix is the one installed
# to (cmake --install --prefix, or /usr in the packages), and every other path
# is given from that prefix.
set(norv_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(norv_pc ${PROJECT_BINARY_DIR}/pkgconfig/norv.pc)
install(CODE "
  set(NORV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/norv.pc.in\" \"${norv_pc}\" @ONLY)
" COMPONENT development)
install(FILES ${norv_pc} DESTINATION ${norv_pc_dir} COMPONENT development)

# -- Debian packages -----------------------------------------------------------
# Configured with CMAKE_INSTALL_PREFIX=/usr, GNUInstallDirs puts the libraries
# in Debian's multiarch folder (lib/<triplet>). One package per group:
#
#   libnorvcore<major>  the core library
#   libnorvcore-dev     headers, the link names, CMake package, norv.pc,
#                       norv_add_module(), the guide and the API reference
#   norv-remote         the remote module
#   norv-remote-dev     its headers and CMake targets, with MessagePack's headers
#   norv-browser        the component browser module (Qt)
#   norvhost            the host with the sample module and its manual page
#
# The packages' own documentation (copyright, changelog, manual page, guide,
# API reference) is made by scripts/package, which names its folder in
# NORV_PACKAGE_FILES_DIR.
set(NORV_PACKAGE_FILES_DIR "" CACHE PATH "Folder of the packages' generated documentation (scripts/package)")
set(NORV_PACKAGE_MAINTAINER "Norv developers <developers@norv.example>" CACHE STRING
  "The Maintainer field of the Debian packages")

set(norv_version ${PROJECT_VERSION})
set(norv_runtime_package libnorvcore${PROJECT_VERSION_MAJOR})
set(norv_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# group  package  section  summary  components...
# A macro: cpack_add_component() and cpack_add_component_group() are macros
# that set their variables in the scope they are called from.
macro(norv_package group package section summary)
  string(TOUPPER ${group} norv_key)
  set(CPACK_DEBIAN_${norv_key}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${norv_key}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${norv_key}_FILE_NAME DEB-DEFAULT)
  set(norv_summary_${norv_key} "${summary}")
  cpack_add_component_group(${group})
  set(norv_components ${ARGN})
  foreach(norv_component IN LISTS norv_components)
    cpack_add_component(${norv_component} GROUP ${group})
  endforeach()
  list(GET norv_components 0 norv_component)
  # The one-piece package of 1.0.0 held these files, all but the library's.
  if(NOT "${group}" STREQUAL "lib")
    set(CPACK_DEBIAN_${norv_key}_PACKAGE_BREAKS "norv (<< 1.1.0)")
    set(CPACK_DEBIAN_${norv_key}_PACKAGE_REPLACES "norv (<< 1.1.0)")
  endif()
  if(NORV_PACKAGE_FILES_DIR)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${NORV_PACKAGE_FILES_DIR}/changelog.gz
      DESTINATION ${norv_docdir}/${package} COMPONENT ${norv_component})
  endif()
endmacro()

# Debian's descriptions keep to 80 columns, and cpack writes the lines it is given.
function(norv_wrap text result)
  string(REPLACE " " ";" words "${text}")
  set(line "")
  set(lines "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER 78)
      string(APPEND lines "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${result} "${lines}${line}" PARENT_SCOPE)
endfunction()

# The description: the summary, what the package holds, what Norv is.
function(norv_package_description group text)
  string(TOUPPER ${group} key)
  norv_wrap("${text}" holds)
  norv_wrap("${norv_about}" about)
  set(CPACK_DEBIAN_${key}_DESCRIPTION "${norv_summary_${key}}\n${holds}\n\n${about}" PARENT_SCOPE)
endfunction()

include(CPackComponent)
set(norv_about "Norv is a C++20 component framework: objects created by class name, \
components that talk by queued, called and shouted messages, schedulers that \
choose their threads, and plug-in modules that add classes by being loaded.")

norv_package(lib ${norv_runtime_package} libs "C++20 component framework - core library" runtime)
norv_package_description(lib "This package holds the core library, which hosts and plug-in modules load.")

norv_package(dev libnorvcore-dev libdevel "C++20 component framework - development files" development)
norv_package_description(dev "This package holds the headers, the CMake package (find_package(Norv), \
norv_add_module()), the pkg-config file norv.pc, the guide and the API reference.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${norv_runtime_package} (= ${norv_version})")
if(NORV_PACKAGE_FILES_DIR)
  set(norv_devdoc ${norv_docdir}/libnorvcore-dev)
  install(DIRECTORY ${NORV_PACKAGE_FILES_DIR}/html DESTINATION ${norv_devdoc} COMPONENT development)
  install(FILES ${NORV_PACKAGE_FILES_DIR}/guide.html DESTINATION ${norv_devdoc} COMPONENT development)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${norv_devdoc}/examples COMPONENT development)
  # Registered with doc-base, which lists them in the system's documentation menus.
  set(norv_devdoc_full ${CMAKE_INSTALL_PREFIX}/${norv_devdoc})
  foreach(document guide reference)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/${document}.doc-base.in
      ${PROJECT_BINARY_DIR}/doc-base/libnorvcore-dev-${document} @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/doc-base/libnorvcore-dev-${document}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc-base COMPONENT development)
  endforeach()
endif()

if(NORV_HAS_REMOTE)
  norv_package(remote norv-remote libs "C++20 component framework - remote module" remote)
  norv_package_description(remote "This package holds the remote module NrvRemote.nrv: components of \
other processes and machines, reached through a NATS server, messages carried as MessagePack.")
  set(CPACK_DEBIAN_REMOTE_PACKAGE_DEPENDS "${norv_runtime_package} (>= ${norv_version})")

  norv_package(remotedev norv-remote-dev libdevel "C++20 component framework - remote module development files"
    remote-development)
  norv_package_description(remotedev "This package holds the remote module's headers and its CMake \
targets (find_package(Norv COMPONENTS Remote), Norv::NrvRemote).")
  # The module's headers include MessagePack's, which is header-only.
  set(CPACK_DEBIAN_REMOTEDEV_PACKAGE_DEPENDS
    "norv-remote (= ${norv_version}), libnorvcore-dev (= ${norv_version}), libmsgpack-cxx-dev")
endif()

if(NORV_BUILD_BROWSER)
  norv_package(browser norv-browser libs "C++20 component framework - component browser module" NrvBrowser)
  norv_package_description(browser "This package holds the component browser NrvBrowser.nrv, a Qt Widgets \
window with the registered classes, the live objects, the message log and the benchmark.")
  set(CPACK_DEBIAN_BROWSER_PACKAGE_DEPENDS "${norv_runtime_package} (>= ${norv_version})")
endif()

if(NORV_BUILD_MODULES)
  norv_package(host norvhost devel "C++20 component framework - host program" host NrvSamples)
  norv_package_description(host "This package holds norvhost, which starts the framework and runs one \
job (list the classes, the benchmark, the browser, serve or ping other nodes), and the sample module \
NrvSamples.nrv with the classes a host needs.")
  set(norv_host_depends "${norv_runtime_package} (>= ${norv_version})")
  if(NORV_HAS_REMOTE)
    # The host links the remote module, whose interface has no version of its own.
    string(APPEND norv_host_depends ", norv-remote (= ${norv_version})")
  endif()
  set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS ${norv_host_depends})
  if(NORV_BUILD_BROWSER)
    set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS "norv-browser (= ${norv_version})")
  endif()
  if(NORV_PACKAGE_FILES_DIR)
    install(FILES ${NORV_PACKAGE_FILES_DIR}/norvhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT host)
  endif()
endif()

set(CPACK_PACKAGE_NAME norv)
set(CPACK_PACKAGE_VENDOR "Norv")
set(CPACK_PACKAGE_CONTACT ${NORV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${norv_version})
set(CPACK_DEBIAN_PACKAGE_SOURCE norv)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
# The packages' build carries debug information; the packages go without it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies are read off the binaries (dpkg-shlibdeps), and the core's
# shlibs file makes other packages' dpkg-shlibdeps ask for at least this
# version of it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg-shlibdeps looks in the build's own library folder for the libraries of
# the sibling packages, which it cannot ask dpkg about; their dependencies
# are written above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bin)
include(CPack)
