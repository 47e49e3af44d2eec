# Checks the layering recorded by tavrin_check_layers() (Tavrin.cmake).
#   cmake -DLAYERS=<layers.cmake> -DSOURCE_DIR=<root> [-DSTAMP=<file>] -P check_layers.cmake
# LAYERS sets `layers` (target names) and, per layer, layer_<t>_dir (folder
# relative to SOURCE_DIR, may be empty) and layer_<t>_deps (the layers it
# links). Fails, naming every offence, when the links form a cycle or a
# non-test file (see Tavrin.cmake) includes a header of a layer its own does not reach
# or a header by its bare name.
cmake_minimum_required(VERSION 3.25)
include(${LAYERS})

# Everything each layer reaches through its links.
foreach(layer ${layers})
  set(reach "")
  set(queue ${layer_${layer}_deps})
  while(queue)
    list(POP_FRONT queue next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND queue ${layer_${next}_deps})
    endif()
  endwhile()
  set(reach_${layer} ${reach})
endforeach()

set(offences "")
foreach(layer ${layers})
  if(layer IN_LIST reach_${layer})
    list(APPEND offences "${layer} links a library that leads back to it (a cycle)")
  endif()
endforeach()

# The layer owning an included path: the one whose folder holds the file.
function(owner_of path out)
  get_filename_component(parent "${path}" DIRECTORY)
  set(owner "")
  foreach(layer ${layers})
    if(layer_${layer}_dir AND parent STREQUAL layer_${layer}_dir)
      set(owner ${layer})
    endif()
  endforeach()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

foreach(layer ${layers})
  set(dir "${layer_${layer}_dir}")
  if(NOT dir)
    continue()
  endif()
  file(GLOB files RELATIVE ${SOURCE_DIR} "${SOURCE_DIR}/${dir}/*.h" "${SOURCE_DIR}/${dir}/*.cpp")
  list(FILTER files EXCLUDE REGEX "_test[a-z_]*\\.(cpp|h)$")
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      # A header is named from the project root, so that its owner is known
      # (the launcher's screens also put their own folders on the include
      # path for Qt's generated code, which would let a bare name through).
      if(NOT included MATCHES "/" AND NOT included MATCHES "\\.moc$")
        list(APPEND offences "${file} includes ${included} by its bare name; name it from the project root")
        continue()
      endif()
      owner_of("${included}" owner)
      if(owner AND NOT owner STREQUAL layer AND NOT owner IN_LIST reach_${layer})
        list(APPEND offences "${file} includes ${included}, but ${layer} does not link ${owner}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "Layering broken:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
