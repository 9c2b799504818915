# The codec as a library others can link: headers, the two static libraries, a CMake
# package with its version (find_package(pngcodec 0.1)) and a pkg-config file; all in
# the component "dev", the package libpngcodec-dev.
include(CMakePackageConfigHelpers)

install(TARGETS pngcodec pngplatform EXPORT pngcodecTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# The headers a program includes, and those they include, in the folders they have here.
install(FILES codec/image.h codec/errors.h codec/png_types.h codec/png_writer.h codec/pnglang.h
  codec/pngimage.h codec/drawn_rows.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pngcodec/codec COMPONENT dev)
install(FILES codec/compress/pngzlib.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pngcodec/codec/compress COMPONENT dev)
install(FILES codec/format/png_format.h codec/format/chunk_observer.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pngcodec/codec/format COMPONENT dev)
install(FILES platform/exceptions.h platform/streams.h platform/dib.h platform/gdi.h
  platform/graphics.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pngcodec/platform COMPONENT dev)

set(PNGCODEC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pngcodec)
install(EXPORT pngcodecTargets NAMESPACE pngcodec:: DESTINATION ${PNGCODEC_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pngcodecConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/pngcodecConfig.cmake
  INSTALL_DESTINATION ${PNGCODEC_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/pngcodecConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pngcodecConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/pngcodecConfigVersion.cmake
  DESTINATION ${PNGCODEC_CMAKE_DIR} COMPONENT dev)

# Relative to its own folder, so the file holds for any prefix the install is given.
file(RELATIVE_PATH PNGCODEC_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pngcodec.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pngcodec.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pngcodec.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
