# Runs one benchmark program once and fails on any error it reports:
#   cmake -DPROGRAM=<program> -P RunOnce.cmake -- [arguments...]
# The program runs with its report as JSON on standard output (what it prints otherwise passes
# through to this script's standard error). The run fails when the program ends with an error
# status, when its report is not JSON, when it reports no run, or when any run reports an error
# (error_occurred: a benchmark that found it measured nothing says so). No time is judged.
cmake_minimum_required(VERSION 3.25)
set(arguments)
set(after_dashes FALSE)
math(EXPR last_argument "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last_argument})
  if(after_dashes)
    list(APPEND arguments "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_dashes TRUE)
  endif()
endforeach()

get_filename_component(name "${PROGRAM}" NAME)
execute_process(COMMAND "${PROGRAM}" ${arguments} --benchmark_format=json
                OUTPUT_VARIABLE report RESULT_VARIABLE status)

string(JSON runs ERROR_VARIABLE not_json LENGTH "${report}" benchmarks)
if(not_json)
  string(SUBSTRING "${report}" 0 2000 start)
  message(FATAL_ERROR "${name}: its report on standard output is not JSON (${not_json}); it begins:\n${start}")
endif()
set(errors "")
if(runs GREATER 0)
  math(EXPR last "${runs} - 1")
  foreach(i RANGE ${last})
    string(JSON run_name GET "${report}" benchmarks ${i} name)
    string(JSON failed ERROR_VARIABLE no_error GET "${report}" benchmarks ${i} error_occurred)
    if(NOT no_error AND failed)
      string(JSON why GET "${report}" benchmarks ${i} error_message)
      string(APPEND errors "\n  ${run_name}: ${why}")
    endif()
  endforeach()
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "${name}: a benchmark reported an error:${errors}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} ended with status ${status}")
endif()
if(runs EQUAL 0)
  message(FATAL_ERROR "${name} reported no run")
endif()
message(STATUS "${name}: ${runs} runs, none reported an error")
