cmake_minimum_required(VERSION 3.22)
# Fails when a source includes a header of a layer above its own or beside it, or when
# a compression library's header is included outside the codec's compression door.
#
# A file's layer is the deepest folder below that holds it. Inside the codec, the
# library's face (the headers at codec/'s top: image.h, errors.h, png_types.h, ...) is
# the layer "codec" and includes only itself; the bitmap image's public headers
# (codec/pngimage.h, codec/drawn_rows.h) belong to codec/bitmap, which nothing else in
# the codec includes. Decoding and encoding do not include each other, and within the
# codec only the door's backends include a compression library.
set(compression_door "codec/compress/zlib.cpp;codec/compress/isal.cpp;codec/compress/libdeflate.cpp;codec/compress/zopfli.cpp")
set(bitmap_headers "codec/pngimage.h;codec/drawn_rows.h")

set(codec_inside "codec/compress;codec/format;codec/decode;codec/encode;codec")
set(allowed_platform "platform")
set(allowed_codec/compress "platform;codec/compress")
set(allowed_codec/format "platform;codec/compress;codec/format;codec")
set(allowed_codec/decode "platform;codec/compress;codec/format;codec/decode;codec")
set(allowed_codec/encode "platform;codec/compress;codec/format;codec/encode;codec")
set(allowed_codec "platform;codec")
set(allowed_codec/bitmap "platform;${codec_inside};codec/bitmap")
set(codec_all "${codec_inside};codec/bitmap")
set(allowed_app/files "platform;app/files")
set(allowed_app/join "platform;${codec_all};app/files;app/join")
set(allowed_app/sheet "platform;${codec_all};app/files;app/join;app/sheet")
set(allowed_app/window "platform;${codec_all};app/files;app/join;app/window")
set(allowed_cli "platform;${codec_all};app/files;app/join;app/sheet;cli")
# Deepest first, so that a file is given the innermost folder that holds it.
set(project_folders platform codec/compress codec/format codec/decode codec/encode codec/bitmap codec
    app/files app/join app/sheet app/window cli)

# The layer of a project path (relative to the root), or "" outside the layers.
function(layer_of path out)
  if(path IN_LIST bitmap_headers)
    set(${out} codec/bitmap PARENT_SCOPE)
    return()
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  if(folder IN_LIST project_folders)
    set(${out} "${folder}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(failures "")
foreach(layer ${project_folders})
  file(GLOB sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${ROOT} ${source})
    layer_of("${relative}" own)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${line}")
      set(header "${CMAKE_MATCH_1}")
      if(header MATCHES "^(zlib\\.h|zconf\\.h|isa-l.*|igzip.*|libdeflate\\.h|zopfli.*)$" AND NOT relative IN_LIST compression_door)
        list(APPEND failures "${source}: ${header} (only ${compression_door} includes a compression library)")
      endif()
      layer_of("${header}" target)
      if(target AND NOT target IN_LIST allowed_${own})
        list(APPEND failures "${source}: ${header} (${own} may include ${allowed_${own}})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes across the layers:\n  ${text}")
endif()
