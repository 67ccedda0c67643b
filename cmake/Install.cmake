# Installation: the tool, the library (libpngcanvas, static or shared), the
# public headers under include/pngcanvas/, the CMake package and pngcanvas.pc.
# `cmake --install DIR --strip` leaves the debug information out, of a static
# library too (CMake strips only programs and shared libraries itself).
include(CMakePackageConfigHelpers)
set(PNGCANVAS_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/pngcanvas")

install(TARGETS pngcanvas RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pngcanvas_lib EXPORT pngcanvasTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT BUILD_SHARED_LIBS AND CMAKE_STRIP)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:pngcanvas_lib>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
endif()
foreach(header IN LISTS PNGCANVAS_PUBLIC_HEADERS)
  get_filename_component(header_dir "${header}" DIRECTORY)
  install(FILES "${PROJECT_SOURCE_DIR}/${header}"
          DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/pngcanvas/${header_dir}")
endforeach()
foreach(header IN LISTS PNGCANVAS_GENERATED_HEADERS)
  install(FILES "${PNGCANVAS_GENERATED_INCLUDE_DIR}/pngcanvas/${header}"
          DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/pngcanvas")
endforeach()

# A static library leaves its dependencies (zlib, threads, the inflate
# engines: PNGCANVAS_PACKAGE_DEPENDENCIES) to the consumer's link; the package
# finds each of them on the consumer's machine when it is loaded, never at a
# path of the machine that built it.
if(BUILD_SHARED_LIBS)
  set(PNGCANVAS_STATIC_DEPENDENCIES "")
else()
  set(PNGCANVAS_STATIC_DEPENDENCIES ${PNGCANVAS_PACKAGE_DEPENDENCIES})
  install(FILES ${PNGCANVAS_PACKAGE_FIND_MODULES} DESTINATION "${PNGCANVAS_CMAKE_DIR}")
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
list(JOIN PNGCANVAS_PC_DEPENDENCIES ", " pc_requires)
list(JOIN PNGCANVAS_PC_LINK_FLAGS " " pc_link_flags)
set(PNGCANVAS_PC_LIBS "-lpngcanvas")
if(BUILD_SHARED_LIBS)
  set(PNGCANVAS_PC_REQUIRES "Requires.private: ${pc_requires}")
  set(PNGCANVAS_PC_LIBS_PRIVATE "")
  if(pc_link_flags)
    set(PNGCANVAS_PC_LIBS_PRIVATE "Libs.private: ${pc_link_flags}")
  endif()
else()
  set(PNGCANVAS_PC_REQUIRES "Requires: ${pc_requires}")
  string(STRIP "${PNGCANVAS_PC_LIBS} ${pc_link_flags}" PNGCANVAS_PC_LIBS)
  set(PNGCANVAS_PC_LIBS_PRIVATE "")
endif()
set(pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH PNGCANVAS_PC_PREFIX_FROM_PCDIR "/prefix/${pc_dir}" "/prefix")
string(REGEX REPLACE "/$" "" PNGCANVAS_PC_PREFIX_FROM_PCDIR "${PNGCANVAS_PC_PREFIX_FROM_PCDIR}")
configure_file(cmake/pngcanvas.pc.in "${PROJECT_BINARY_DIR}/pngcanvas.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/pngcanvas.pc" DESTINATION "${pc_dir}")
