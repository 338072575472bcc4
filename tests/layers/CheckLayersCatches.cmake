# cmake -DSOURCE_DIR=<root> -P CheckLayersCatches.cmake
# The layer check run on a small tree with one of each kind of violation (and uses the table
# allows beside them) must fail and name exactly those violations.

set(fixture ${SOURCE_DIR}/tests/layers/fixture)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${fixture} -P ${SOURCE_DIR}/cmake/CheckLayers.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "The layer check passed a tree that breaks the layers:\n${out}${err}")
endif()
# CMake wraps long messages: compare with runs of white space made one space.
string(REGEX REPLACE "[ \t\r\n]+" " " text "${out}${err}")
string(REPLACE "${fixture}/" "" text "${text}")

set(expected
    "core/CoreBad.cpp: includes UsbInternal.h of usb/"
    "core/math/Sum.h: #include <QString> in core/math/"
    "core/math/Sum.h: includes Core.h, from outside core/math/"
    "plot/Chart.cpp: includes Core.h of core/"
    "view/Scene.h: declares class Window of shell/"
    "view/Panel.cpp: includes ui_Window.h of shell/"
    "tools/Gen.cpp: includes Window.h of shell/"
    "tests/view/SceneTest.cpp: includes Window.h of shell/")
foreach(violation IN LISTS expected)
  string(FIND "${text}" "${violation}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The layer check missed \"${violation}\":\n${text}")
  endif()
endforeach()
# Nothing else: the allowed uses in the tree are not reported.
string(REGEX MATCHALL "[A-Za-z/_]+\\.(h|cpp): " reported "${text}")
list(LENGTH reported count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "The layer check reported ${count} violations, not ${wanted}:\n${text}")
endif()
message(STATUS "The layer check names every violation of the fixture")
