# Configures and builds a standalone project against an installed package
# (find_package(Norv) through CMAKE_PREFIX_PATH), free of warnings, then runs
# one of its programs with ARGS. With EXPECT, the program's output must match
# that regular expression too; with QUIET_STDERR, it must write nothing to
# stderr (no report of the framework's, no sanitizer's) but the loader's
# "loading <file>" line before each module it loads.
#   SOURCE_DIR  the project          WORK_DIR  its scratch build folder
#   PREFIX      the installed tree   PROGRAM   the program, relative to WORK_DIR
#   GENERATOR   CMake generator      ARGS, EXPECT, QUIET_STDERR (optional)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${PREFIX} "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring ${SOURCE_DIR} against ${PREFIX} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building ${SOURCE_DIR} failed")
endif()
execute_process(COMMAND ${WORK_DIR}/${PROGRAM} ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(rc)
  message(FATAL_ERROR "${PROGRAM} failed: ${rc}")
endif()
if(DEFINED EXPECT AND NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM} printed no match for: ${EXPECT}")
endif()
string(REGEX REPLACE "(^|\n)loading [^\n]*" "" reports "${err}")
string(STRIP "${reports}" reports)
if(QUIET_STDERR AND NOT reports STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} wrote to stderr")
endif()
