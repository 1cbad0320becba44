include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zorv EXPORT zorvTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/Sdk/zorv.h ${PROJECT_BINARY_DIR}/include/zorv_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT zorvTargets NAMESPACE zorv:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zorv)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zorvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zorvConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zorv)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zorvConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zorvConfig.cmake ${PROJECT_BINARY_DIR}/zorvConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zorv)

# The pkg-config file names its directories as plain paths
# (-I<prefix>/include, -Wl,-rpath,<prefix>/lib).  The prefix is filled in
# when the tree is installed, so that `cmake --install <build> --prefix <dir>`
# writes <dir>; a DESTDIR staging directory is no part of the prefix and
# stays out of the file.
foreach(_kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}}")
    set(ZORV_PC_${_kind} "${CMAKE_INSTALL_${_kind}}")
  else()
    set(ZORV_PC_${_kind} "\${prefix}/${CMAKE_INSTALL_${_kind}}")
  endif()
endforeach()
set(ZORV_PC_PREFIX "@ZORV_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zorv.pc.in ${PROJECT_BINARY_DIR}/zorv.pc.in @ONLY)
install(CODE "
  get_filename_component(ZORV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  configure_file(\"${PROJECT_BINARY_DIR}/zorv.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/zorv.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/zorv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
