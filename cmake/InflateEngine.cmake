# The inflate engine for image data. ISA-L's inflate is used when it is found
# (cmake/FindISAL.cmake: pkg-config "libisal", else a library named isal
# beside its header); zlib is always linked, as the engine for texts and the
# encoder and as the reference the fast engine falls back to. Configure with
# -DPNGCANVAS_WITH_ISAL=OFF for a zlib-only build.
#
# Each engine's package is named in PNGCANVAS_PACKAGE_DEPENDENCIES (found by
# the installed pngcanvasConfig.cmake with find_dependency when the library
# is static), its find module, if it needs one of ours, in
# PNGCANVAS_PACKAGE_FIND_MODULES (installed beside that file), and its
# pkg-config module in PNGCANVAS_PC_DEPENDENCIES (or its link flags in
# PNGCANVAS_PC_LINK_FLAGS): an engine added later appends to the same lists.
option(PNGCANVAS_WITH_ISAL "Inflate image data with ISA-L when it is installed" ON)
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
set(PNGCANVAS_PACKAGE_DEPENDENCIES ZLIB Threads)
set(PNGCANVAS_PACKAGE_FIND_MODULES "")
set(PNGCANVAS_PC_DEPENDENCIES zlib)
set(PNGCANVAS_PC_LINK_FLAGS -pthread)

set(PNGCANVAS_ISAL_FOUND FALSE)
if(PNGCANVAS_WITH_ISAL)
  find_package(ISAL QUIET)
  set(PNGCANVAS_ISAL_FOUND ${ISAL_FOUND})
endif()

if(PNGCANVAS_ISAL_FOUND)
  if(ISAL_VERSION)
    set(_pngcanvas_isal_version " ${ISAL_VERSION}")
  endif()
  message(STATUS "pngcanvas: image data inflate engine: ISA-L${_pngcanvas_isal_version} "
                 "(${ISAL_LIBRARY}), zlib as reference and fallback")
  list(APPEND PNGCANVAS_PACKAGE_DEPENDENCIES ISAL)
  list(APPEND PNGCANVAS_PACKAGE_FIND_MODULES "${CMAKE_CURRENT_LIST_DIR}/FindISAL.cmake")
  if(ISAL_FROM_PKG_CONFIG)
    list(APPEND PNGCANVAS_PC_DEPENDENCIES libisal)
  else()
    list(APPEND PNGCANVAS_PC_LINK_FLAGS -lisal)
  endif()
elseif(PNGCANVAS_WITH_ISAL)
  message(STATUS "pngcanvas: image data inflate engine: zlib (ISA-L not found; "
                 "install libisal-dev for the fast engine)")
else()
  message(STATUS "pngcanvas: image data inflate engine: zlib (PNGCANVAS_WITH_ISAL=OFF)")
endif()

# Gives target the engine: the ISA-L back end is compiled in when it was found.
function(pngcanvas_use_inflate_engine target)
  if(PNGCANVAS_ISAL_FOUND)
    target_compile_definitions(${target} PRIVATE PNGCANVAS_HAVE_ISAL=1)
    target_link_libraries(${target} PRIVATE ISAL::ISAL)
  endif()
endfunction()

# Links target, made from objects compiled with the engine, with its libraries.
function(pngcanvas_link_inflate_engine target)
  if(PNGCANVAS_ISAL_FOUND)
    target_link_libraries(${target} PRIVATE ISAL::ISAL)
  endif()
endfunction()
