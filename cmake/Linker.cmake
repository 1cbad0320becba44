# Links with lld when the compiler driver can use it: the test programs link
# large area archives with debug information, and lld links them in about a
# third of the time GNU ld takes (test_Sdk: 3.9 against 10.9 CPU seconds).
# ZORV_USE_LLD=OFF keeps the system's default linker.
option(ZORV_USE_LLD "Link with lld when it is available" ON)
if(ZORV_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" ZORV_HAVE_LLD)
  if(ZORV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
