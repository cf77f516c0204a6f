# SPDX-License-Identifier: GPL-3.0-or-later
# One interface target that every project target links: warning flags, safety defines and,
# when asked, the sanitizers. The stand-ins for the programs outside the client (the proxy core
# and the panel) link ravik_standin_options instead: the same without the sanitizers, which are
# there for the client's code and made the stand-ins cost three times as much to build and run.
add_library(ravik_standin_options INTERFACE)
add_library(ravik_options INTERFACE)
target_link_libraries(ravik_options INTERFACE ravik_standin_options)
target_compile_options(ravik_standin_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wnon-virtual-dtor>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wshadow=local>
  $<$<BOOL:${RAVIK_WERROR}>:-Werror>)
target_compile_definitions(ravik_standin_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_NO_CAST_FROM_BYTEARRAY QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS)
if(RAVIK_SANITIZE)
  # GCC's maybe-uninitialized analysis gives false alarms on sanitizer-instrumented code. The
  # pointer-overflow check (wrapping pointer arithmetic) costs a quarter of the build's compile
  # time and has never fired here; AddressSanitizer catches the out-of-bounds access that follows.
  target_compile_options(ravik_options INTERFACE -fsanitize=address,undefined -fno-sanitize=pointer-overflow
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
  target_link_options(ravik_options INTERFACE -fsanitize=address,undefined)
endif()
# The fuzz preset instruments every library for libFuzzer's coverage and the sanitizers, so that
# a fuzz target links the same libraries as the client.
# Without UndefinedBehaviorSanitizer's function-type check: clang 14 copies a coroutine's
# function-type data (a signature and the distance from the function to its type) into the
# coroutine's resume and destroy parts unchanged, so each part holds a distance measured from the
# coroutine's start. The coverage instrumentation puts every function in a section of its own, and
# that distance then spans two sections, which the assembler cannot write ("Cannot represent a
# difference across sections" in every source with a coroutine). The check looks only at calls
# through function pointers of a mismatched type; GCC, which the sanitizer build uses, has no
# such check at all.
set(RAVIK_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize=function
  -fno-sanitize-recover=undefined)
if(RAVIK_FUZZ)
  target_compile_options(ravik_standin_options INTERFACE -fsanitize=fuzzer-no-link
    ${RAVIK_FUZZ_SANITIZERS} -fno-omit-frame-pointer)
  target_link_options(ravik_standin_options INTERFACE -fsanitize=address,undefined)
endif()
# The project's version, for every target: one generated header, so a version change rebuilds
# only the files that include it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ravik_version.h.in ${CMAKE_BINARY_DIR}/generated/ravik_version.h @ONLY)
target_include_directories(ravik_standin_options INTERFACE ${CMAKE_BINARY_DIR}/generated)
