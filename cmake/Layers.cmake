# The layer table: each folder and the folders whose headers and libraries it may use. Read by the
# top-level build (every library's and program's links of our own libraries, checked at configure
# time) and by CheckLayers.cmake (every include, forward declaration and generated form header).
# The rows are not transitive: a folder uses only what its own row names, and every folder may use
# base.
#
# "usb:exported" is the device library's records and exported class only (the headers and targets
# below: the shared library's exported surface), not its internals.
#
# A test folder "tests/<folder>" may use what its folder reaches through the table (the closure of
# its row, so that a test can build what the library's own dependencies build), its folder, the
# test support of those folders, the simulated devices and the asset generators (tools/), which make
# test inputs.

set(BW_LAYER_FOLDERS base fbx usb usb/simulator fbxreader core view plot takes calibration shell tools bench
                     tests/fuzz)

set(BW_LAYER_base "")
set(BW_LAYER_fbx "")
# The device library's test build runs on the simulator's libusb.
set(BW_LAYER_usb usb/simulator)
set(BW_LAYER_usb/simulator "")
set(BW_LAYER_fbxreader fbx)
set(BW_LAYER_core usb:exported)
set(BW_LAYER_view core fbxreader)
set(BW_LAYER_plot "")
set(BW_LAYER_takes view core fbx)
set(BW_LAYER_calibration view core usb:exported)
set(BW_LAYER_shell takes calibration plot view core usb)
# Generators of our run-time assets: the FBX library, and the bone-length file for the presets.
set(BW_LAYER_tools fbx calibration)
# Benchmarks and fuzz targets measure and feed every layer, with the tests' support.
set(BW_LAYER_bench fbx usb usb/simulator fbxreader core view plot takes calibration shell tools tests)
set(BW_LAYER_tests/fuzz fbx usb usb/simulator fbxreader core view plot takes calibration shell tools)

# The manager that tvusb hands out is part of that surface: its signals are what callers connect to.
set(BW_LAYER_EXPORTED_usb tvusbRecords.h tvusb.h tvusb_global.h USBManager.h UsbLocation.h)
set(BW_LAYER_EXPORTED_TARGETS_usb tvusb_headers tvusb tvusb_simulated)

# Subfolders held to the standard library alone: the motion math builds without Qt and
# OpenSceneGraph.
set(BW_LAYER_STANDARD_ONLY core/math)

# The folder a path under the source root belongs to: the longest folder of the table that holds
# it, or "tests/<folder>" for a test folder.
function(bw_layer_folder_of root path out)
  file(RELATIVE_PATH rel "${root}" "${path}")
  string(REGEX MATCH "^tests/[^/]+" tests_folder "${rel}")
  if(tests_folder AND NOT tests_folder STREQUAL "tests/fuzz")
    set(${out} "${tests_folder}" PARENT_SCOPE)
    return()
  endif()
  set(best "")
  foreach(folder IN LISTS BW_LAYER_FOLDERS)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if((rel STREQUAL folder OR rel MATCHES "^${folder}/") AND length GREATER best_length)
      set(best ${folder})
    endif()
  endforeach()
  if(NOT best)
    string(REGEX MATCH "^[^/]+" best "${rel}")
  endif()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Every folder a folder's row reaches, the row's own entries included.
function(bw_layer_closure folder out)
  set(result "")
  set(pending ${BW_LAYER_${folder}} base)
  while(pending)
    list(POP_FRONT pending entry)
    if(entry IN_LIST result)
      continue()
    endif()
    list(APPEND result ${entry})
    string(REGEX REPLACE ":exported$" "" plain "${entry}")
    list(APPEND pending ${BW_LAYER_${plain}})
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# What a folder may use, as folders (entries "usb:exported" kept as they are). A test folder may use
# what its folder may, its folder itself and the test support of those folders.
function(bw_layer_row folder out)
  if(folder MATCHES "^tests/(.+)$" AND NOT folder STREQUAL "tests/fuzz")
    set(subject ${CMAKE_MATCH_1})
    bw_layer_closure(${subject} reached)
    set(row ${subject} ${reached} tools usb/simulator)
    set(result ${row} usb:exported)
    foreach(entry IN LISTS row)
      string(REGEX REPLACE ":exported$" "" plain "${entry}")
      list(APPEND result tests/${plain})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  set(row ${folder} ${BW_LAYER_${folder}} base)
  if("tests" IN_LIST row)
    list(REMOVE_ITEM row tests)
    foreach(f IN LISTS BW_LAYER_FOLDERS)
      list(APPEND row tests/${f})
    endforeach()
  endif()
  set(${out} ${row} PARENT_SCOPE)
endfunction()

# Whether folder may use the folder "owner"; "exported" tells that what is used is among the device
# library's exported headers or targets.
function(bw_layer_allows folder owner exported out)
  bw_layer_row(${folder} row)
  if(owner IN_LIST row OR (exported AND "${owner}:exported" IN_LIST row))
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Every target of the build is checked: its links (direct and interface) to our own targets must be
# allowed by the table for the folder the target is defined in.
function(bw_check_layer_links)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(targets "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(own DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${own})
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
  endwhile()
  set(failures "")
  foreach(target IN LISTS targets)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(source_dir STREQUAL CMAKE_SOURCE_DIR)
      continue()
    endif()
    bw_layer_folder_of(${CMAKE_SOURCE_DIR} ${source_dir} folder)
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # Generator expressions such as $<TARGET_OBJECTS:...> name their target inside.
      string(REGEX REPLACE "^\\$<[A-Z_]+:([^>]+)>$" "\\1" link "${link}")
      if(NOT TARGET ${link})
        continue()
      endif()
      get_target_property(imported ${link} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(link_dir ${link} SOURCE_DIR)
      if(link_dir STREQUAL CMAKE_SOURCE_DIR)
        continue()
      endif()
      bw_layer_folder_of(${CMAKE_SOURCE_DIR} ${link_dir} owner)
      set(exported FALSE)
      if(link IN_LIST BW_LAYER_EXPORTED_TARGETS_${owner})
        set(exported TRUE)
      endif()
      bw_layer_allows(${folder} ${owner} ${exported} allowed)
      if(NOT allowed)
        list(APPEND failures "${target} (${folder}/) links ${link} of ${owner}/")
      endif()
    endforeach()
  endforeach()
  if(failures)
    list(REMOVE_DUPLICATES failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "Links against the layers (cmake/Layers.cmake):\n  ${text}")
  endif()
endfunction()
