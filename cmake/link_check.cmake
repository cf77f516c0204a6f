# SPDX-License-Identifier: GPL-3.0-or-later
# A link check for each layer's library: a program of one empty main that takes the whole
# library (every object in it, not only those a caller needs) with nothing but the libraries it
# declares. A call from a layer into one above it then has no definition on that link line and
# fails the build with an undefined reference, although every test, which links the upper
# layers too, would still build. The programs are only linked, never run.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/link_check/main.cpp CONTENT "int main() { return 0; }\n")
add_library(ravik_link_check_main OBJECT ${CMAKE_BINARY_DIR}/link_check/main.cpp)
set_target_properties(ravik_link_check_main PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

function(ravik_link_check lib)
  set(check ravik_link_check_${lib})
  add_executable(${check})
  target_link_libraries(${check} PRIVATE ravik_link_check_main "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  set_target_properties(${check} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link_check
                                            AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()
