# Precompiled headers for the test programs.  Every test source includes
# GoogleTest and much of the standard library; compiling them once per build,
# not once per file, takes about an eighth off the test sources' compile time.
# The library's own sources do not use one: most are small enough that
# mapping the large header costs what parsing saves; they are compiled in
# unity batches instead (cmake/Unity.cmake).
# ZORV_PCH=OFF compiles each file on its own (which also checks that every
# file includes what it uses).
option(ZORV_PCH "Precompile GoogleTest and the standard headers for the test programs" ON)

# The standard headers most sources include, directly or through the
# library's own headers; the test programs add GoogleTest's.
set(ZORV_PCH_HEADERS <algorithm> <cmath> <cstddef> <cstdint> <functional> <limits> <map> <memory> <ostream>
    <set> <stdexcept> <string> <unordered_map> <utility> <vector>)

# zorv_precompile(<target> [<header> ...]): <target>'s C++ sources are
# compiled with the standard headers above and the given ones precompiled.
function(zorv_precompile target)
  if(ZORV_PCH)
    set(_headers ${ZORV_PCH_HEADERS} ${ARGN})
    list(TRANSFORM _headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM _headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${_headers})
  endif()
endfunction()

# zorv_precompile_reuse(<target> <from>): <target> uses the precompiled
# header of <from>, whose sources are compiled with the same flags.
function(zorv_precompile_reuse target from)
  if(ZORV_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

# ccache caches a file compiled with a precompiled header only when told
# that the header's macros and time stamps need not be looked at (the
# header's own file is part of the hash).
function(zorv_ccache_launcher out ccache)
  set(_launcher ${ccache})
  if(ZORV_PCH)
    execute_process(COMMAND ${ccache} --get-config sloppiness OUTPUT_VARIABLE _sloppiness
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE " " "" _sloppiness "${_sloppiness}")
    foreach(_item pch_defines time_macros)
      if(NOT _sloppiness MATCHES "(^|,)${_item}(,|$)")
        string(APPEND _sloppiness ",${_item}")
      endif()
    endforeach()
    string(REGEX REPLACE "^," "" _sloppiness "${_sloppiness}")
    find_program(ZORV_ENV_PROGRAM env)
    if(ZORV_ENV_PROGRAM)
      set(_launcher ${ZORV_ENV_PROGRAM} CCACHE_SLOPPINESS=${_sloppiness} ${ccache})
    endif()
  endif()
  set(${out} "${_launcher}" PARENT_SCOPE)
endfunction()
