# cmake -DSOURCE_DIR=<repository root> -P CheckEngineLayers.cmake
# Fails when an engine source file (tests aside) includes a header of a layer above its own, a
# header of the programs above the engine, or, inside a room with narrower rights, anything
# beyond them.
# The layers, lowest first; each may include its own and the ones before it (a layer's rooms,
# such as cursor/index, belong to it).
set(layers os lib expr core cursor sql dataset server)
# Rooms that may use less than their layer: "<folder under engine>=<folders it may include>".
# The dataset base is a plain class library: it stands on the engine library alone.
set(rooms "dataset/base=os lib dataset/base")

set(violations "")

# Appends to `violations` every include of the engine or of the programs above it (app/) in the
# files under engine/<folder> (tests aside) that names none of the `allowed` folders of engine/.
function(check_includes folder allowed note)
  list(JOIN allowed "|" alternatives)
  file(GLOB_RECURSE files ${SOURCE_DIR}/engine/${folder}/*.h ${SOURCE_DIR}/engine/${folder}/*.cpp)
  foreach(file IN LISTS files)
    if(file MATCHES "/tests/")
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](engine|app)/")
    foreach(line IN LISTS lines)
      if(line MATCHES "[<\"]engine/(${alternatives})/")
        continue()
      endif()
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      list(APPEND violations "${shown}: ${line}${note}")
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

# Each layer may include its own and the ones before it.
set(below "")
foreach(layer IN LISTS layers)
  list(APPEND below ${layer})
  if(EXISTS ${SOURCE_DIR}/engine/${layer})
    check_includes(${layer} "${below}" "")
  endif()
endforeach()

# A room's files may include only the folders it lists.
foreach(room IN LISTS rooms)
  string(REGEX MATCH "^[^=]+" folder "${room}")
  string(REGEX REPLACE "^[^=]+=" "" allowed "${room}")
  if(EXISTS ${SOURCE_DIR}/engine/${folder})
    string(REPLACE " " ";" allowed "${allowed}")
    list(JOIN allowed ", " shown_allowed)
    check_includes(${folder} "${allowed}" " (${folder} may use only ${shown_allowed})")
  endif()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Engine layers include upward:\n  ${text}")
endif()
message(STATUS "Engine layers include downward only")
