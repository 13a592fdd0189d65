# Build options shared by every target of the project.
add_library(rmx_options INTERFACE)
target_compile_options(rmx_options INTERFACE -Wall -Wextra -Wpedantic
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local>)
if(RINGMARKX_WERROR)
  target_compile_options(rmx_options INTERFACE -Werror)
endif()
# Text hygiene: every conversion between bytes and text is spelled out.
target_compile_definitions(rmx_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_STRICT_ITERATORS
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)
# Every target sees the generated version header; the source folders are reached only through
# the layers' include views below.
target_include_directories(rmx_options INTERFACE ${CMAKE_BINARY_DIR}/generated)

if(RINGMARKX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RINGMARKX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RINGMARKX_FUZZ needs clang")
  endif()
  # Coverage feedback for the fuzzers in every library they link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# rmx_add_layer(name BELOW layers... PUBLIC deps... PRIVATE deps...): the static library of
# src/<name>, made of the files found there.
#
# The layers are kept apart by what the compiler can see: a layer's include view (a folder of the
# build tree) holds links to src/<name> and to the layers BELOW it, and nothing else, so that an
# include of a higher layer's header does not compile. Libraries whose headers the layer's own
# headers need are PUBLIC; the others are PRIVATE, so that their headers (D-Bus, widgets, curl,
# SQLite) don't reach the layers above.
function(rmx_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BELOW;PUBLIC;PRIVATE")
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(layer ${name} ${arg_BELOW})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${view}/${layer} SYMBOLIC)
  endforeach()
  file(GLOB layer_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
    ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
  if(layer_sources)
    add_library(rmx_${name} STATIC ${layer_sources})
    target_include_directories(rmx_${name} PUBLIC ${view})
    target_link_libraries(rmx_${name} PUBLIC ${arg_PUBLIC} rmx_options PRIVATE ${arg_PRIVATE})
  else()
    add_library(rmx_${name} INTERFACE)
    target_include_directories(rmx_${name} INTERFACE ${view})
    target_link_libraries(rmx_${name} INTERFACE ${arg_PUBLIC} rmx_options)
  endif()
endfunction()

# rmx_add_test(name source libs...): one QtTest executable under CTest.
function(rmx_add_test name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN} rmx_testsupport Qt6::Test rmx_options)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false"
    TIMEOUT 600)
endfunction()
