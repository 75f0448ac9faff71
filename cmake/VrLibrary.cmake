# vr_refresh_autogen(<target> <sources>)
# The folder libraries find their sources by glob. When the glob changes,
# CMake regenerates the build but does not run the target's moc step again
# (its timestamp only depends on the headers it saw before), so a new Q_OBJECT
# class would fail to link. Forget the timestamp whenever the list changes.
function(vr_refresh_autogen target sources)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(previous "")
  if(EXISTS ${stamp})
    file(READ ${stamp} previous)
  endif()
  if(NOT previous STREQUAL "${sources}")
    file(WRITE ${stamp} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# vr_library(<name> [DEPS <targets>...] [EXCLUDE <subfolders>...])
# One library per folder (static; shared in the sanitizer builds, see
# VR_LIBRARY_KIND): every .cpp/.h/.qrc below the calling folder,
# except main.cpp, which belongs to the folder's program, and the subfolders
# named by EXCLUDE (libraries of their own).
function(vr_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(subfolder IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${subfolder}/")
  endforeach()
  add_library(${name} ${VR_LIBRARY_KIND} ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vr_refresh_autogen(${name} "${sources}")
endfunction()
