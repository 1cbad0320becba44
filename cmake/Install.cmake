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

configure_file(${PROJECT_SOURCE_DIR}/cmake/zorv.pc.in ${PROJECT_BINARY_DIR}/zorv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
