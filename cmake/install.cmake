# The codec as a library others can link: headers, the two static libraries and a
# CMake package with its version (find_package(pngcodec 0.1)).
include(CMakePackageConfigHelpers)

install(TARGETS pngcodec pngplatform EXPORT pngcodecTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES codec/pngimage.h codec/pngzlib.h codec/pnglang.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pngcodec/codec)
install(FILES platform/exceptions.h platform/streams.h platform/dib.h platform/gdi.h
  platform/graphics.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pngcodec/platform)

set(PNGCODEC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pngcodec)
install(EXPORT pngcodecTargets NAMESPACE pngcodec:: DESTINATION ${PNGCODEC_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pngcodecConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/pngcodecConfig.cmake
  INSTALL_DESTINATION ${PNGCODEC_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/pngcodecConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pngcodecConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/pngcodecConfigVersion.cmake
  DESTINATION ${PNGCODEC_CMAKE_DIR})
