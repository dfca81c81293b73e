# Runs HOST --browser --screenshot FOLDER on an emptied FOLDER and checks the
# pictures: one PNG per page under its page's name, each of a window's size
# and with something drawn in it.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${FOLDER}")
execute_process(COMMAND "${HOST}" --browser --screenshot "${FOLDER}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the host ended with ${result}\n${output}${errors}")
endif()

set(expected page-1-Class-Browser.png page-2-Object-Browser.png page-3-Message-Log.png page-4-Benchmark.png)
file(GLOB written RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT written)
if(NOT written STREQUAL expected)
  message(FATAL_ERROR "pictures written: '${written}', expected '${expected}'")
endif()

foreach(name IN LISTS expected)
  set(picture "${FOLDER}/${name}")
  # The signature, then the header chunk with the width and height.
  file(READ "${picture}" head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 32 signature)
  if(NOT signature STREQUAL "89504e470d0a1a0a0000000d49484452")
    message(FATAL_ERROR "${name} is not a PNG: ${head}")
  endif()
  string(SUBSTRING "${head}" 32 8 width)
  string(SUBSTRING "${head}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(width LESS 200 OR width GREATER 4000 OR height LESS 150 OR height GREATER 4000)
    message(FATAL_ERROR "${name} is ${width}x${height}, not a browser window's size")
  endif()
  # A blank window of that size compresses to a few hundred bytes; drawn
  # controls and text take several kilobytes.
  file(SIZE "${picture}" bytes)
  if(bytes LESS 4000)
    message(FATAL_ERROR "${name} has only ${bytes} bytes: nothing drawn?")
  endif()
endforeach()
