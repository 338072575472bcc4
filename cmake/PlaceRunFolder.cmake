# Puts the program's run-time files into its run folder (RUN_DIR), where the program finds them
# relative to its working directory: the resource folders are linked from the source tree, so an
# edited model or style sheet is seen at once; "config.ini" is copied only when the folder has
# none, since the program writes the user's own keys and destinations into it.
#   cmake -DSOURCE_DIR=<repo> -DRUN_DIR=<folder> -P PlaceRunFolder.cmake
file(MAKE_DIRECTORY "${RUN_DIR}/Resources")
file(GLOB entries RELATIVE "${SOURCE_DIR}/Resources" "${SOURCE_DIR}/Resources/*")
foreach(entry ${entries})
  if(NOT EXISTS "${RUN_DIR}/Resources/${entry}")
    file(CREATE_LINK "${SOURCE_DIR}/Resources/${entry}" "${RUN_DIR}/Resources/${entry}" SYMBOLIC COPY_ON_ERROR)
  endif()
endforeach()
if(NOT EXISTS "${RUN_DIR}/config.ini")
  file(COPY "${SOURCE_DIR}/shell/run/config.ini" DESTINATION "${RUN_DIR}")
endif()
file(COPY "${SOURCE_DIR}/shell/run/readme.txt" "${SOURCE_DIR}/shell/run/usageGuideLines.html"
     DESTINATION "${RUN_DIR}")
