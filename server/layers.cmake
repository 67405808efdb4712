# The server's layers point one way: core, then platform, then the areas in
# the order below, then app on top. A layer's code includes its own headers,
# and of the layers below it only what they offer: everything of core and
# platform, an area's one public header (`debts/debts.h`). Anything else (a
# higher layer, another area's own headers, a path with "..") fails the
# build here, naming the file and the include.
#
#   cmake -DROOT=<server folder> -P layers.cmake
#
# Tests (`*_test.cpp`, `*_fixture.h`) build on whatever they exercise and
# are not checked.

cmake_minimum_required(VERSION 3.25)

set(layers core platform team stock customers debts sales cash admin app)
# Layers whose headers are all theirs to offer.
set(open_layers core platform)

if(NOT ROOT)
  message(FATAL_ERROR "layers.cmake: ROOT (the server folder) is required")
endif()

set(faults "")
set(rank 0)
foreach(layer IN LISTS layers)
  set(rank_of_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    if(file MATCHES "_test\\.cpp$" OR file MATCHES "_fixture\\.h$")
      continue()
    endif()
    file(RELATIVE_PATH shown "${ROOT}" "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" target "${line}")
      if(target MATCHES "\\.\\.")
        list(APPEND faults "${shown}: includes \"${target}\" (a path out of its folder)")
        continue()
      endif()
      if(NOT target MATCHES "^([a-z_]+)/(.*)$")
        continue()  # its own folder's file, or a library's header
      endif()
      set(other "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      if(NOT DEFINED rank_of_${other} OR other STREQUAL layer)
        continue()
      endif()
      if(rank_of_${other} GREATER rank_of_${layer})
        list(APPEND faults "${shown}: includes \"${target}\" of ${other}, a layer above ${layer}")
      elseif(NOT other IN_LIST open_layers AND NOT header STREQUAL "${other}.h")
        list(APPEND faults "${shown}: includes \"${target}\", not the public header of ${other} (${other}/${other}.h)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "layers: each layer includes only the public headers of the layers below it:\n  ${text}")
endif()
