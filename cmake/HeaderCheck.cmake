# Every installed header compiles on its own: the public headers are copied
# into a staging tree laid out as the install is (internal headers absent),
# and one translation unit per header includes it alone, the way a consumer
# does: #include <pngcanvas/png/image.h>.
set(header_stage "${PROJECT_BINARY_DIR}/header_check/include")
set(header_staged "")
set(header_units "")
foreach(header IN LISTS PNGCANVAS_PUBLIC_HEADERS)
  add_custom_command(OUTPUT "${header_stage}/pngcanvas/${header}"
                     COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/${header}"
                             "${header_stage}/pngcanvas/${header}"
                     DEPENDS "${PROJECT_SOURCE_DIR}/${header}" VERBATIM)
  list(APPEND header_staged "${header_stage}/pngcanvas/${header}")
  string(MAKE_C_IDENTIFIER "${header}" header_unit)
  set(header_unit "${PROJECT_BINARY_DIR}/header_check/${header_unit}.cpp")
  file(CONFIGURE OUTPUT "${header_unit}" CONTENT "#include <pngcanvas/${header}>\n#include <pngcanvas/${header}>\n")
  list(APPEND header_units "${header_unit}")
endforeach()
foreach(header IN LISTS PNGCANVAS_GENERATED_HEADERS)
  add_custom_command(OUTPUT "${header_stage}/pngcanvas/${header}"
                     COMMAND ${CMAKE_COMMAND} -E copy "${PNGCANVAS_GENERATED_INCLUDE_DIR}/pngcanvas/${header}"
                             "${header_stage}/pngcanvas/${header}"
                     DEPENDS "${PNGCANVAS_GENERATED_INCLUDE_DIR}/pngcanvas/${header}" VERBATIM)
  list(APPEND header_staged "${header_stage}/pngcanvas/${header}")
  string(MAKE_C_IDENTIFIER "${header}" header_unit)
  set(header_unit "${PROJECT_BINARY_DIR}/header_check/${header_unit}.cpp")
  file(CONFIGURE OUTPUT "${header_unit}" CONTENT "#include <pngcanvas/${header}>\n#include <pngcanvas/${header}>\n")
  list(APPEND header_units "${header_unit}")
endforeach()

add_custom_target(pngcanvas_header_stage DEPENDS ${header_staged})
add_library(pngcanvas_header_check OBJECT ${header_units})
target_include_directories(pngcanvas_header_check PRIVATE "${header_stage}")
add_dependencies(pngcanvas_header_check pngcanvas_header_stage)

# Internal headers are not installed but compile on their own as well, from
# the source tree.
file(GLOB_RECURSE internal_headers CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
     "${PROJECT_SOURCE_DIR}/png/*.h" "${PROJECT_SOURCE_DIR}/platform/*.h")
list(REMOVE_ITEM internal_headers ${PNGCANVAS_PUBLIC_HEADERS})
set(header_units "")
foreach(header IN LISTS internal_headers)
  # A header written to be included after its includer defines a macro (code
  # built once per instruction set) says so with an #error guard: left out.
  file(STRINGS "${PROJECT_SOURCE_DIR}/${header}" guard REGEX "^#error")
  if(guard)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${header}" header_unit)
  set(header_unit "${PROJECT_BINARY_DIR}/header_check/internal/${header_unit}.cpp")
  file(CONFIGURE OUTPUT "${header_unit}" CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
  list(APPEND header_units "${header_unit}")
endforeach()
add_library(pngcanvas_internal_header_check OBJECT ${header_units})
target_include_directories(pngcanvas_internal_header_check PRIVATE "${PROJECT_SOURCE_DIR}"
                           "${PNGCANVAS_GENERATED_INCLUDE_DIR}")
