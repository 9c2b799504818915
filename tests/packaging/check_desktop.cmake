# The desktop entry offers "Open with" for PNG files, names the window's class for
# taskbars, and names an icon that is installed at every size, each PNG the size its
# folder says with a transparent key.
# -DENTRY=<pngstrip.desktop> -DICONS=<built hicolor folder> -DPNGTOOL=...
# -DVALIDATE=<desktop-file-validate, when installed>

file(READ ${ENTRY} entry)
# StartupWMClass: the instance name of the window (the program's name), by which
# taskbars match the window to the entry.
foreach(line "Exec=pngstrip %F" "MimeType=image/png;" "Icon=pngstrip" "StartupWMClass=pngstrip")
  string(FIND "${entry}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${ENTRY} lacks the line ${line}")
  endif()
endforeach()
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} ${ENTRY} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "")
    message(SEND_ERROR "desktop-file-validate: ${out}")
  endif()
endif()

if(NOT EXISTS ${ICONS}/scalable/apps/pngstrip.svg)
  message(SEND_ERROR "no scalable icon")
endif()
foreach(size 16 24 32 48 64 128 256)
  set(icon ${ICONS}/${size}x${size}/apps/pngstrip.png)
  execute_process(COMMAND ${PNGTOOL} info ${icon} RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out MATCHES "IHDR width=${size} height=${size} " OR NOT out MATCHES "transparency: bit")
    message(SEND_ERROR "${icon}: ${status}\n${out}")
  endif()
endforeach()
