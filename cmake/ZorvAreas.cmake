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
if(ZORV_WARNINGS_AS_ERRORS)
  target_compile_options(zorv_common INTERFACE -Werror)
endif()
target_compile_definitions(zorv_common INTERFACE ZORV_BUILDING_LIBRARY)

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

# zorv_add_areas(<suffix> <common> [EXCLUDE_FROM_ALL]): one static archive
# per area, zorv_<area><suffix>, compiled with the usage requirements of
# <common> and linked to the archives of the areas it calls; zorv_all<suffix>
# holds all of them in one link group, so the archives may refer to one
# another in any order.  Sets ZORV_AREA_GROUP<suffix> to the archive files.
function(zorv_add_areas suffix common)
  set(_exclude ${ARGN})
  set(_targets "")
  foreach(area IN LISTS ZORV_AREAS)
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${area}/*.cpp ${PROJECT_SOURCE_DIR}/${area}/*.c)
    string(REPLACE "/" "_" _name "${area}")
    set(_tgt zorv_${_name}${suffix})
    if(_src)
      add_library(${_tgt} STATIC ${_exclude} ${_src})
      target_link_libraries(${_tgt} PUBLIC ${common})
      zorv_unity(${_tgt})
    else()
      add_library(${_tgt} INTERFACE)
      target_link_libraries(${_tgt} INTERFACE ${common})
    endif()
    list(APPEND _targets ${_tgt})
  endforeach()
  foreach(area IN LISTS ZORV_AREAS)
    string(REPLACE "/" "_" _name "${area}")
    get_target_property(_type zorv_${_name}${suffix} TYPE)
    foreach(dep IN LISTS ZORV_DEPS_${_name})
      if(_type STREQUAL "STATIC_LIBRARY")
        target_link_libraries(zorv_${_name}${suffix} PUBLIC zorv_${dep}${suffix})
      else()
        target_link_libraries(zorv_${_name}${suffix} INTERFACE zorv_${dep}${suffix})
      endif()
    endforeach()
  endforeach()
  add_library(zorv_all${suffix} INTERFACE)
  set(_group "")
  foreach(t IN LISTS _targets)
    get_target_property(_type ${t} TYPE)
    if(_type STREQUAL "STATIC_LIBRARY")
      list(APPEND _group $<TARGET_FILE:${t}>)
      add_dependencies(zorv_all${suffix} ${t})
    endif()
  endforeach()
  target_link_libraries(zorv_all${suffix} INTERFACE "-Wl,--start-group" ${_group} "-Wl,--end-group" ${common})
  set(ZORV_AREA_GROUP${suffix} "${_group}" PARENT_SCOPE)
endfunction()

# zorv_add_shared(<target> <suffix> [EXCLUDE_FROM_ALL]): the shared library
# of the archives zorv_<area><suffix>, every archive taken whole, only zorv_*
# exported.
function(zorv_add_shared target suffix)
  add_library(${target} SHARED ${ARGN} ${PROJECT_BINARY_DIR}/zorv_stub.c)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                        LINKER_LANGUAGE CXX)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/Sdk>
                             $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include> $<INSTALL_INTERFACE:include>)
  add_dependencies(${target} zorv_all${suffix})
  target_link_libraries(${target} PRIVATE "-Wl,--whole-archive" ${ZORV_AREA_GROUP${suffix}} "-Wl,--no-whole-archive"
                        zorv_deps "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/zorv.map" "-Wl,--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/zorv.map)
endfunction()

zorv_add_areas("" zorv_common)

# The shared library.  Its stub is written only when its text changes, so
# that configuring again (every script run does) does not relink it.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/zorv_stub.c CONTENT "/* all code comes from the area archives */\n")
zorv_add_shared(zorv "")
add_library(zorv::zorv ALIAS zorv)

# Sanitized twins (ZORV_ASAN_TWINS): the same archives and shared library
# compiled a second time with AddressSanitizer and UndefinedBehaviorSanitizer,
# suffix _asan, built only on request (target asan_twins, which the test
# directory fills with its programs).  The test programs link the objects of
# their sources, compiled once for the plain build, against these archives:
# the sanitizers then watch every line of the library without compiling the
# test sources a second time.
if(ZORV_ASAN_TWINS)
  add_library(zorv_common_asan INTERFACE)
  target_link_libraries(zorv_common_asan INTERFACE zorv_common)
  # After the build type's flags, so that these optimisation and debug
  # levels hold.
  target_compile_options(zorv_common_asan INTERFACE ${ZORV_ASAN_FLAGS} -O1 -g1)
  target_link_options(zorv_common_asan INTERFACE -fsanitize=address,undefined)
  zorv_add_areas(_asan zorv_common_asan EXCLUDE_FROM_ALL)
  zorv_add_shared(zorv_asan _asan EXCLUDE_FROM_ALL)
  target_link_options(zorv_asan PRIVATE -fsanitize=address,undefined)
  add_custom_target(asan_twins)
endif()
