# The library is assembled from one static archive per source area.  Every
# area is compiled once; libzorv.so takes all of them whole, and the test
# programs link the archives they exercise (their internal C++ classes are
# hidden in the shared library).
#
# Sources are picked up by glob: adding a .cpp file to an area needs no edit
# here.
set(ZORV_AREAS runtime tensor Sdk CAS matrices Matrix Model Interface)

# The version header is generated from the project version, the one place it
# is written.
configure_file(${PROJECT_SOURCE_DIR}/cmake/zorv_version.h.in ${PROJECT_BINARY_DIR}/include/zorv_version.h @ONLY)

add_library(zorv_common INTERFACE)
target_include_directories(zorv_common INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/Sdk
                           ${PROJECT_BINARY_DIR}/include)
target_link_libraries(zorv_common INTERFACE zorv_deps)
target_compile_options(zorv_common INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_compile_definitions(zorv_common INTERFACE ZORV_BUILDING_LIBRARY)

set(ZORV_AREA_TARGETS "")
foreach(area IN LISTS ZORV_AREAS)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${area}/*.cpp ${PROJECT_SOURCE_DIR}/${area}/*.c)
  string(REPLACE "/" "_" _name "${area}")
  set(_tgt zorv_${_name})
  if(_src)
    add_library(${_tgt} STATIC ${_src})
    target_link_libraries(${_tgt} PUBLIC zorv_common)
  else()
    add_library(${_tgt} INTERFACE)
    target_link_libraries(${_tgt} INTERFACE zorv_common)
  endif()
  list(APPEND ZORV_AREA_TARGETS ${_tgt})
endforeach()

# The 2-D TV dual sweeps take a square root per grid point; without errno
# to set, they compile to vector instructions.
set_source_files_properties(${PROJECT_SOURCE_DIR}/Model/ZORV/ProximalLib/tv/TV2Dual.cpp
                            PROPERTIES COMPILE_OPTIONS -fno-math-errno)

# What each area calls in the others.  Test programs link only the archive
# of their own area (and so what it needs), so work in one area does not wait
# on the build of unrelated ones.
set(ZORV_DEPS_runtime "")
set(ZORV_DEPS_tensor runtime)
set(ZORV_DEPS_CAS runtime matrices Sdk tensor)
set(ZORV_DEPS_matrices CAS runtime)
set(ZORV_DEPS_Matrix CAS matrices runtime)
set(ZORV_DEPS_Model CAS matrices Matrix runtime)
set(ZORV_DEPS_Sdk tensor runtime Interface)
set(ZORV_DEPS_Interface Sdk Model Matrix CAS matrices tensor runtime)
foreach(area IN LISTS ZORV_AREAS)
  string(REPLACE "/" "_" _name "${area}")
  get_target_property(_type zorv_${_name} TYPE)
  foreach(dep IN LISTS ZORV_DEPS_${_name})
    if(_type STREQUAL "STATIC_LIBRARY")
      target_link_libraries(zorv_${_name} PUBLIC zorv_${dep})
    else()
      target_link_libraries(zorv_${_name} INTERFACE zorv_${dep})
    endif()
  endforeach()
endforeach()

# All areas in one link group, so the archives may refer to one another in
# any order.
add_library(zorv_all INTERFACE)
set(_group "")
foreach(t IN LISTS ZORV_AREA_TARGETS)
  get_target_property(_type ${t} TYPE)
  if(_type STREQUAL "STATIC_LIBRARY")
    list(APPEND _group $<TARGET_FILE:${t}>)
    add_dependencies(zorv_all ${t})
  endif()
endforeach()
target_link_libraries(zorv_all INTERFACE "-Wl,--start-group" ${_group} "-Wl,--end-group" zorv_common)

# The shared library: every archive taken whole, only zorv_* exported.
# Written only when its text changes, so that configuring again (every
# script run does) does not relink the library.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/zorv_stub.c CONTENT "/* all code comes from the area archives */\n")
add_library(zorv SHARED ${PROJECT_BINARY_DIR}/zorv_stub.c)
add_library(zorv::zorv ALIAS zorv)
set_target_properties(zorv PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                      LINKER_LANGUAGE CXX)
target_include_directories(zorv PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/Sdk>
                           $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include> $<INSTALL_INTERFACE:include>)
foreach(t IN LISTS ZORV_AREA_TARGETS)
  get_target_property(_type ${t} TYPE)
  if(_type STREQUAL "STATIC_LIBRARY")
    add_dependencies(zorv ${t})
  endif()
endforeach()
target_link_libraries(zorv PRIVATE "-Wl,--whole-archive" ${_group} "-Wl,--no-whole-archive" zorv_deps
                      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/zorv.map" "-Wl,--no-undefined")
set_property(TARGET zorv APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/zorv.map)
