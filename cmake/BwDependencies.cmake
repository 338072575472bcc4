# Every third-party dependency is found here once; headers are SYSTEM so their warnings stay out of ours.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Xml OpenGL Test)
find_package(OpenSceneGraph 3.6 REQUIRED COMPONENTS osgDB osgGA osgUtil osgText osgViewer osgAnimation)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

if(NOT TARGET bw::osg)
  add_library(bw_osg INTERFACE)
  target_include_directories(bw_osg SYSTEM INTERFACE ${OPENSCENEGRAPH_INCLUDE_DIRS})
  target_link_libraries(bw_osg INTERFACE ${OPENSCENEGRAPH_LIBRARIES} OpenThreads)
  add_library(bw::osg ALIAS bw_osg)
endif()

# Qwt 6.1 on Debian has no CMake config.
find_path(QWT_INCLUDE_DIR qwt_plot.h PATHS /usr/include/qwt NO_DEFAULT_PATH)
find_library(QWT_LIBRARY NAMES qwt-qt5)
if(QWT_INCLUDE_DIR AND QWT_LIBRARY AND NOT TARGET bw::qwt)
  add_library(bw_qwt INTERFACE)
  target_include_directories(bw_qwt SYSTEM INTERFACE ${QWT_INCLUDE_DIR})
  target_link_libraries(bw_qwt INTERFACE ${QWT_LIBRARY} Qt5::Widgets)
  add_library(bw::qwt ALIAS bw_qwt)
endif()

# The name labels' font: a free CJK font from Debian (fonts-wqy-microhei) under the name the 3D view
# looks for, "<program folder>/Resources/Font/msyhbd.ttf". FreeType reads it by content, not name.
find_file(BW_LABEL_FONT NAMES wqy-microhei.ttc
          PATHS /usr/share/fonts/truetype/wqy /usr/share/fonts/wqy-microhei NO_DEFAULT_PATH)
function(bw_place_label_font program_dir)
  if(NOT BW_LABEL_FONT)
    message(WARNING "fonts-wqy-microhei not found: name labels fall back to the default font")
    return()
  endif()
  file(MAKE_DIRECTORY "${program_dir}/Resources/Font")
  file(CREATE_LINK "${BW_LABEL_FONT}" "${program_dir}/Resources/Font/msyhbd.ttf" SYMBOLIC COPY_ON_ERROR)
endfunction()
