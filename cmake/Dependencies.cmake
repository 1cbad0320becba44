# Third-party libraries, all from the distribution's -dev packages.
find_package(Threads REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)

# Spectra is header-only; Debian ships it under /usr/include/Spectra.
find_path(SPECTRA_INCLUDE_DIR Spectra/SymEigsSolver.h)
if(NOT SPECTRA_INCLUDE_DIR)
  message(FATAL_ERROR "Spectra headers not found (install libspectra-dev)")
endif()

# OpenBLAS provides the CBLAS and LAPACK routines.
find_path(CBLAS_INCLUDE_DIR cblas.h PATH_SUFFIXES openblas)
find_library(OPENBLAS_LIBRARY NAMES openblas)
if(NOT OPENBLAS_LIBRARY OR NOT CBLAS_INCLUDE_DIR)
  message(FATAL_ERROR "OpenBLAS not found (install libopenblas-dev)")
endif()

# SuiteSparse AMD ordering.
find_path(AMD_INCLUDE_DIR amd.h PATH_SUFFIXES suitesparse)
find_library(AMD_LIBRARY NAMES amd)
if(NOT AMD_LIBRARY OR NOT AMD_INCLUDE_DIR)
  message(FATAL_ERROR "SuiteSparse AMD not found (install libsuitesparse-dev)")
endif()

# SuiteSparse CHOLMOD: the sparse factorisations of the linear-system solvers.
find_path(CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse)
find_library(CHOLMOD_LIBRARY NAMES cholmod)
find_library(SUITESPARSECONFIG_LIBRARY NAMES suitesparseconfig)
if(NOT CHOLMOD_LIBRARY OR NOT CHOLMOD_INCLUDE_DIR OR NOT SUITESPARSECONFIG_LIBRARY)
  message(FATAL_ERROR "SuiteSparse CHOLMOD not found (install libsuitesparse-dev)")
endif()

add_library(zorv_deps INTERFACE)
target_include_directories(zorv_deps SYSTEM INTERFACE ${SPECTRA_INCLUDE_DIR} ${CBLAS_INCLUDE_DIR} ${AMD_INCLUDE_DIR}
                           ${CHOLMOD_INCLUDE_DIR})
target_link_libraries(zorv_deps INTERFACE Eigen3::Eigen ZLIB::ZLIB BZip2::BZip2 ${OPENBLAS_LIBRARY}
                      ${CHOLMOD_LIBRARY} ${AMD_LIBRARY} ${SUITESPARSECONFIG_LIBRARY} Threads::Threads)
# Eigen aligns its heap blocks itself in every build: it would rely on
# malloc's alignment in a plain build but not under AddressSanitizer, and the
# sanitized twins of the library (cmake/ZorvAreas.cmake) link test objects of
# the plain build, so both must free a block the way it was allocated.
target_compile_definitions(zorv_deps INTERFACE EIGEN_MPL2_ONLY EIGEN_MALLOC_ALREADY_ALIGNED=0)
