# Installs the build into a throw-away prefix and checks that it is laid out like a desktop
# program: the program and its helper, its modules, the desktop entry, the icon and the AppStream metadata,
# the last two files accepted by their validators.
# Arguments: -DBUILD_DIR=<build folder> -DPREFIX=<throw-away prefix>
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(id app.veltrona.Veltrona)
set(expected
  bin/veltrona
  bin/veltrona-notifications
  share/applications/${id}.desktop
  share/metainfo/${id}.metainfo.xml
  share/icons/hicolor/scalable/apps/${id}.svg)
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "missing after installation: ${path}")
  endif()
endforeach()
# The modules loaded on first use (the web engine of letters, the PDF renderer) sit in the
# program's module folder below its library folder.
foreach(module IN ITEMS letterweb pdfpreview)
  file(GLOB_RECURSE found "${PREFIX}/libveltrona-${module}.so")
  if(NOT found MATCHES "^${PREFIX}/lib[^;]*/veltrona/libveltrona-${module}\\.so$")
    message(FATAL_ERROR "the ${module} module is not in the module folder after installation: ${found}")
  endif()
endforeach()
# The helper's role comes from its own file name: a symbolic link would report the program's.
if(IS_SYMLINK "${PREFIX}/bin/veltrona-notifications")
  message(FATAL_ERROR "bin/veltrona-notifications is a symbolic link")
endif()

execute_process(COMMAND desktop-file-validate "${PREFIX}/share/applications/${id}.desktop"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()
execute_process(COMMAND appstreamcli validate --no-net "${PREFIX}/share/metainfo/${id}.metainfo.xml"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate: ${out}")
endif()
file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/${id}.svg" icon)
if(NOT icon MATCHES "<svg")
  message(FATAL_ERROR "the installed icon is not an SVG image")
endif()
file(REMOVE_RECURSE "${PREFIX}")
