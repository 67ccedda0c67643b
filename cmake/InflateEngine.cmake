# The inflate engine for image data. ISA-L's inflate is used when it is found
# (pkg-config "libisal", else a library named isal beside its header); zlib is
# always linked, as the engine for texts and the encoder and as the reference
# the fast engine falls back to. Configure with -DPNGCANVAS_WITH_ISAL=OFF for
# a zlib-only build.
option(PNGCANVAS_WITH_ISAL "Inflate image data with ISA-L when it is installed" ON)

set(PNGCANVAS_ISAL_FOUND FALSE)
if(PNGCANVAS_WITH_ISAL)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(PNGCANVAS_ISAL_PC QUIET libisal)
  endif()
  find_path(PNGCANVAS_ISAL_INCLUDE_DIR isa-l/igzip_lib.h HINTS ${PNGCANVAS_ISAL_PC_INCLUDE_DIRS})
  find_library(PNGCANVAS_ISAL_LIBRARY NAMES isal HINTS ${PNGCANVAS_ISAL_PC_LIBRARY_DIRS})
  if(PNGCANVAS_ISAL_INCLUDE_DIR AND PNGCANVAS_ISAL_LIBRARY)
    set(PNGCANVAS_ISAL_FOUND TRUE)
  endif()
endif()

if(PNGCANVAS_ISAL_FOUND)
  if(PNGCANVAS_ISAL_PC_VERSION)
    set(_pngcanvas_isal_version " ${PNGCANVAS_ISAL_PC_VERSION}")
  endif()
  message(STATUS "pngcanvas: image data inflate engine: ISA-L${_pngcanvas_isal_version} "
                 "(${PNGCANVAS_ISAL_LIBRARY}), zlib as reference and fallback")
elseif(PNGCANVAS_WITH_ISAL)
  message(STATUS "pngcanvas: image data inflate engine: zlib (ISA-L not found; "
                 "install libisal-dev for the fast engine)")
else()
  message(STATUS "pngcanvas: image data inflate engine: zlib (PNGCANVAS_WITH_ISAL=OFF)")
endif()

# Gives target the engine: the ISA-L back end is compiled in when it was found.
function(pngcanvas_use_inflate_engine target)
  if(PNGCANVAS_ISAL_FOUND)
    target_include_directories(${target} PRIVATE ${PNGCANVAS_ISAL_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${PNGCANVAS_ISAL_LIBRARY})
    target_compile_definitions(${target} PRIVATE PNGCANVAS_HAVE_ISAL=1)
  endif()
endfunction()
