# SPDX-License-Identifier: GPL-3.0-or-later
# libquickjs.so, built from the QuickJS 2021-03-27 sources that scripts/setup fetches into the
# cache folder. The client loads it with dlopen at run time and never links it.
set(QUICKJS_SRC "${CMAKE_SOURCE_DIR}/.cache/quickjs-2021-03-27" CACHE PATH "QuickJS 2021-03-27 sources")
if(EXISTS "${QUICKJS_SRC}/quickjs.c")
  add_library(quickjs SHARED
    ${QUICKJS_SRC}/quickjs.c ${QUICKJS_SRC}/libregexp.c ${QUICKJS_SRC}/libunicode.c
    ${QUICKJS_SRC}/cutils.c ${QUICKJS_SRC}/libbf.c)
  set_target_properties(quickjs PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    C_STANDARD 11 C_EXTENSIONS ON POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET default)
  target_compile_definitions(quickjs PRIVATE _GNU_SOURCE CONFIG_VERSION="2021-03-27" CONFIG_BIGNUM)
  target_compile_options(quickjs PRIVATE -w)
  target_link_options(quickjs PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/quickjs.map)
  target_link_libraries(quickjs PRIVATE m)
  # Only the header, for the function-pointer types of the dlopen loader.
  add_library(quickjs_headers INTERFACE)
  target_include_directories(quickjs_headers SYSTEM INTERFACE ${QUICKJS_SRC})
  set(RAVIK_HAVE_QUICKJS ON)
else()
  message(WARNING "QuickJS sources not found at ${QUICKJS_SRC}; run scripts/setup")
  set(RAVIK_HAVE_QUICKJS OFF)
endif()
