# The installed package's version file: a request for the package's own major
# version is met, one for the next or the previous major version is refused.
#   PREFIX  the installed tree   WORK_DIR  scratch folder   MAJOR  the package's major version
function(configure_requesting version result)
  set(source ${WORK_DIR}/${version})
  file(REMOVE_RECURSE ${source})
  file(WRITE ${source}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(V LANGUAGES CXX)\n"
    "find_package(Norv ${version} CONFIG REQUIRED)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${source}/build -DCMAKE_PREFIX_PATH=${PREFIX}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  set(${result} ${rc} PARENT_SCOPE)
endfunction()

configure_requesting(${MAJOR}.0 same)
if(same)
  message(FATAL_ERROR "find_package(Norv ${MAJOR}.0) does not find the installed package")
endif()
math(EXPR next "${MAJOR} + 1")
configure_requesting(${next}.0 newer)
if(NOT newer)
  message(FATAL_ERROR "find_package(Norv ${next}.0) accepts the installed package of major version ${MAJOR}")
endif()
if(MAJOR GREATER 0)
  math(EXPR previous "${MAJOR} - 1")
  configure_requesting(${previous}.0 older)
  if(NOT older)
    message(FATAL_ERROR "find_package(Norv ${previous}.0) accepts the installed package of major version ${MAJOR}")
  endif()
endif()
