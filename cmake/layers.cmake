# The layers of ZIRK, lowest first, and the source folders of each:
#   hw        register numbers and bit meanings shared by the driver and the emulated chips
#   machine   the emulated PC
#   platform  the DOS, DPMI, BIOS and port services, and the run-time library
#   program   the DOS program: driver, display, module, engine, gus
#   analysis  the song-length analysis: the engine's rules of song flow, run without sound
# (the host, above them all, binds them to Linux and sees every folder).
#
# A layer is compiled against an include root of its own that holds (as links) its folders and
# those of the layers it may see, and nothing else: an include of a higher layer's header names a
# file that is not there and fails to build. Every header of a layer is also compiled on its own
# against that root, so a header no source of its layer includes is held to the same rule.
set(ZIRK_LAYERS hw machine platform program analysis)
set(ZIRK_LAYER_FOLDERS_hw hw)
set(ZIRK_LAYER_FOLDERS_machine machine)
set(ZIRK_LAYER_FOLDERS_platform platform)
set(ZIRK_LAYER_FOLDERS_program driver display module engine gus)
set(ZIRK_LAYER_FOLDERS_analysis analysis)
# The layers each one sees beneath it: the program reaches the machine only through the platform.
set(ZIRK_LAYER_BELOW_hw "")
set(ZIRK_LAYER_BELOW_machine hw)
set(ZIRK_LAYER_BELOW_platform hw machine)
set(ZIRK_LAYER_BELOW_program hw platform)
set(ZIRK_LAYER_BELOW_analysis hw platform program)

set(ZIRK_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)
foreach(layer ${ZIRK_LAYERS})
  set(visible_folders ${ZIRK_LAYER_FOLDERS_${layer}})
  foreach(below ${ZIRK_LAYER_BELOW_${layer}})
    list(APPEND visible_folders ${ZIRK_LAYER_FOLDERS_${below}})
  endforeach()
  set(root ${ZIRK_LAYER_ROOTS}/${layer})
  file(MAKE_DIRECTORY ${root})
  # A folder the layer no longer sees leaves its root (file(REMOVE) takes the link, not the folder).
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(entry ${entries})
    if(IS_SYMLINK ${root}/${entry} AND NOT entry IN_LIST visible_folders)
      file(REMOVE ${root}/${entry})
    endif()
  endforeach()
  foreach(folder ${visible_folders})
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(ZIRK_LAYER_ROOT_${layer} ${root})
endforeach()

# zirk_layer_headers(LAYER TARGET): an object library TARGET that compiles each header of LAYER
# alone against the layer's include root.
function(zirk_layer_headers layer target)
  set(sources "")
  foreach(folder ${ZIRK_LAYER_FOLDERS_${layer}})
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src
      ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
    foreach(header ${headers})
      string(MAKE_C_IDENTIFIER ${header} stem)
      set(source ${CMAKE_BINARY_DIR}/layer_headers/${layer}/${stem}.cpp)
      set(text "#include \"${header}\"\n")
      if(EXISTS ${source})
        file(READ ${source} old)
      else()
        set(old "")
      endif()
      if(NOT old STREQUAL text)
        file(WRITE ${source} ${text})
      endif()
      list(APPEND sources ${source})
    endforeach()
  endforeach()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PRIVATE ${ZIRK_LAYER_ROOT_${layer}})
endfunction()

# zirk_layer_library(LAYER TARGET [DEPENDS...]): the static library of LAYER's sources, compiled
# against its include root, with its headers checked.
function(zirk_layer_library layer target)
  set(sources "")
  foreach(folder ${ZIRK_LAYER_FOLDERS_${layer}})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PRIVATE ${ZIRK_LAYER_ROOT_${layer}})
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    add_library(${target} INTERFACE)
  endif()
  zirk_layer_headers(${layer} ${target}_headers)
  add_dependencies(${target} ${target}_headers)
endfunction()
