# Installation: the tool, the layer libraries with the umbrella target, the
# public headers under include/pngcanvas/, the CMake package and pngcanvas.pc.
include(CMakePackageConfigHelpers)
set(PNGCANVAS_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/pngcanvas")

install(TARGETS pngcanvas RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${PNGCANVAS_LAYERS} pngcanvas_lib EXPORT pngcanvasTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(header IN LISTS PNGCANVAS_PUBLIC_HEADERS)
  get_filename_component(header_dir "${header}" DIRECTORY)
  install(FILES "${PROJECT_SOURCE_DIR}/${header}"
          DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/pngcanvas/${header_dir}")
endforeach()
install(FILES "${PNGCANVAS_GENERATED_INCLUDE_DIR}/pngcanvas/version.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/pngcanvas")

# A static library leaves zlib (and ISA-L when used) to the consumer's link.
if(BUILD_SHARED_LIBS)
  set(PNGCANVAS_STATIC_DEPENDENCIES FALSE)
else()
  set(PNGCANVAS_STATIC_DEPENDENCIES TRUE)
endif()
install(EXPORT pngcanvasTargets NAMESPACE pngcanvas:: DESTINATION "${PNGCANVAS_CMAKE_DIR}")
configure_package_config_file(cmake/pngcanvasConfig.cmake.in
    "${PROJECT_BINARY_DIR}/pngcanvasConfig.cmake" INSTALL_DESTINATION "${PNGCANVAS_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/pngcanvasConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/pngcanvasConfig.cmake"
              "${PROJECT_BINARY_DIR}/pngcanvasConfigVersion.cmake"
        DESTINATION "${PNGCANVAS_CMAKE_DIR}")

# pkg-config: relocatable (paths from the .pc file's own place). For a static
# install the dependencies are plain requirements, since every link needs them;
# for a shared one they are private.
set(pc_requires zlib)
set(pc_libs_private "")
if(PNGCANVAS_ISAL_FOUND)
  if(PNGCANVAS_ISAL_PC_FOUND)
    list(APPEND pc_requires libisal)
  else()
    set(pc_libs_private "-lisal")
  endif()
endif()
# Large images are decoded on two threads.
string(STRIP "${pc_libs_private} -pthread" pc_libs_private)
list(JOIN pc_requires ", " pc_requires)
set(PNGCANVAS_PC_LIBS "")
foreach(layer IN LISTS PNGCANVAS_LAYERS)
  string(APPEND PNGCANVAS_PC_LIBS " -l${layer}")
endforeach()
string(STRIP "${PNGCANVAS_PC_LIBS}" PNGCANVAS_PC_LIBS)
if(BUILD_SHARED_LIBS)
  set(PNGCANVAS_PC_REQUIRES "Requires.private: ${pc_requires}")
  set(PNGCANVAS_PC_LIBS_PRIVATE "")
  if(pc_libs_private)
    set(PNGCANVAS_PC_LIBS_PRIVATE "Libs.private: ${pc_libs_private}")
  endif()
else()
  set(PNGCANVAS_PC_REQUIRES "Requires: ${pc_requires}")
  string(STRIP "${PNGCANVAS_PC_LIBS} ${pc_libs_private}" PNGCANVAS_PC_LIBS)
  set(PNGCANVAS_PC_LIBS_PRIVATE "")
endif()
set(pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH PNGCANVAS_PC_PREFIX_FROM_PCDIR "/prefix/${pc_dir}" "/prefix")
string(REGEX REPLACE "/$" "" PNGCANVAS_PC_PREFIX_FROM_PCDIR "${PNGCANVAS_PC_PREFIX_FROM_PCDIR}")
configure_file(cmake/pngcanvas.pc.in "${PROJECT_BINARY_DIR}/pngcanvas.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/pngcanvas.pc" DESTINATION "${pc_dir}")
