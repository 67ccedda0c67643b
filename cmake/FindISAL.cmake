# Finds ISA-L (Intel's storage acceleration library): pkg-config "libisal"
# first, else a library named isal beside its header. Gives ISAL::ISAL and
# ISAL_FOUND, ISAL_VERSION (when pkg-config knows it), ISAL_LIBRARY,
# ISAL_INCLUDE_DIR, ISAL_FROM_PKG_CONFIG. Used by the build and, installed
# beside pngcanvasConfig.cmake, by a consumer of a static pngcanvas, so that
# the library is found where the consumer's machine has it.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_ISAL QUIET libisal)
endif()
find_path(ISAL_INCLUDE_DIR isa-l/igzip_lib.h HINTS ${PC_ISAL_INCLUDE_DIRS})
find_library(ISAL_LIBRARY NAMES isal HINTS ${PC_ISAL_LIBRARY_DIRS})
set(ISAL_VERSION "${PC_ISAL_VERSION}")
set(ISAL_FROM_PKG_CONFIG "${PC_ISAL_FOUND}")
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ISAL REQUIRED_VARS ISAL_LIBRARY ISAL_INCLUDE_DIR
                                  VERSION_VAR ISAL_VERSION)
mark_as_advanced(ISAL_INCLUDE_DIR ISAL_LIBRARY)
if(ISAL_FOUND AND NOT TARGET ISAL::ISAL)
  add_library(ISAL::ISAL UNKNOWN IMPORTED)
  set_target_properties(ISAL::ISAL PROPERTIES IMPORTED_LOCATION "${ISAL_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${ISAL_INCLUDE_DIR}")
endif()
