# Every library of the tree is made by glyfto_library: it gets an alias
# (glyfto::NAME), an export name, position-independent code (an add-on links
# the libraries into a shared object) and an include root of its own.
#
# Sources include headers by their folder ("core/mt.h", "storage/Node.h").
# A library's include root holds links to the folders it offers and nothing
# else, so a file sees only the headers of what its target links: an include
# of a layer that the target does not link fails to build.

include(GNUInstallDirs)

set(GLYFTO_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# glyfto_library(<target> <name> [STATIC|INTERFACE]
#                [FROM <folder>] HEADERS <entry> [AS <prefix>]... [SOURCES <file>...])
# HEADERS are folders (or single headers) below FROM (default: the calling
# folder's parent, that is the top of the tree for core/, presets/, ...); each
# is offered under its own name, or under <prefix> where two folders of the
# tree share a name. The root is PUBLIC for a static library, INTERFACE for a
# header-only one.
function(glyfto_library target name)
  cmake_parse_arguments(L "INTERFACE" "FROM" "HEADERS;SOURCES" ${ARGN})
  if(NOT L_FROM)
    get_filename_component(L_FROM ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  else()
    get_filename_component(L_FROM ${L_FROM} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()

  if(L_INTERFACE)
    add_library(${target} INTERFACE)
    set(visibility INTERFACE)
  else()
    add_library(${target} STATIC ${L_SOURCES})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    set(visibility PUBLIC)
  endif()
  add_library(glyfto::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})

  if(NOT L_HEADERS)
    return()
  endif()
  set(root ${GLYFTO_INCLUDE_ROOTS}/${target})
  set(entries)
  set(prefixes)
  set(renaming FALSE)
  foreach(word ${L_HEADERS})
    if(word STREQUAL "AS")
      set(renaming TRUE)
    elseif(renaming)
      list(POP_BACK prefixes)
      list(APPEND prefixes ${word})
      set(renaming FALSE)
    else()
      list(APPEND entries ${word})
      list(APPEND prefixes ${word})
    endif()
  endforeach()
  # A link left by an earlier configure under a name no longer offered would
  # keep an old include building here while a clean tree fails.
  file(GLOB offered LIST_DIRECTORIES true ${root}/*)
  foreach(link ${offered})
    get_filename_component(name ${link} NAME)
    if(IS_SYMLINK ${link} AND NOT name IN_LIST prefixes)
      file(REMOVE ${link})
    endif()
  endforeach()
  foreach(entry prefix IN ZIP_LISTS entries prefixes)
    set(link ${root}/${prefix})
    get_filename_component(link_folder ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_folder})
    if(NOT EXISTS ${L_FROM}/${entry})
      message(FATAL_ERROR "${target}: ${L_FROM}/${entry} does not exist")
    endif()
    file(CREATE_LINK ${L_FROM}/${entry} ${link} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${visibility}
    $<BUILD_INTERFACE:${root}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/glyfto>)
endfunction()
