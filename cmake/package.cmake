# What `cmake --install` puts on a system and `make package` wraps in a Debian package: the
# program, its menu entry, its icon at the sizes desktops ask for, its copyright and changelog.
# Nothing else of the tree is installed: tests, benchmarks, examples and the static libraries stay
# in the build.
include(GNUInstallDirs)

set(VANTOR_DESKTOP_SOURCES ${PROJECT_SOURCE_DIR}/app/resources/desktop)
set(VANTOR_DESKTOP_BUILD ${PROJECT_BINARY_DIR}/desktop)
# The program's own icon, the one its windows show; the menu draws it from the same artwork.
set(VANTOR_APP_ICON ${PROJECT_SOURCE_DIR}/app/ui/symbols/AppIcon.svg)
# The sizes the freedesktop icon theme's hicolor fallback is asked for by menus, panels and
# task switchers.
set(VANTOR_ICON_SIZES 16 22 24 32 48 64 128 256)

install(TARGETS vantor-mcp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The menu entry names the executable by its full path, where this install puts it (the prefix
# is the one of the install, `cmake --install --prefix` or the package's): a menu started
# without the prefix's bin folder on its PATH (~/.local/bin) still finds it, whatever characters
# the prefix holds (quoted as the Exec key wants them).
install(CODE "
  include([[${PROJECT_SOURCE_DIR}/cmake/desktop_entry.cmake]])
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  vantor_desktop_exec_argument(\"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vantor-mcp\" VANTOR_INSTALLED_EXECUTABLE)
  configure_file([[${VANTOR_DESKTOP_SOURCES}/vantor-mcp.desktop.in]]
                 [[${VANTOR_DESKTOP_BUILD}/installed/vantor-mcp.desktop]] @ONLY)
  file(INSTALL [[${VANTOR_DESKTOP_BUILD}/installed/vantor-mcp.desktop]]
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
")

install(FILES ${VANTOR_APP_ICON} RENAME vantor-mcp.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The PNG sizes are drawn from the SVG at build time (rsvg-convert, from tools/packages.txt).
set(icon_outputs)
foreach(size ${VANTOR_ICON_SIZES})
  set(png ${VANTOR_DESKTOP_BUILD}/icons/${size}x${size}/vantor-mcp.png)
  list(APPEND icon_outputs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
find_program(VANTOR_RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_commands)
foreach(size ${VANTOR_ICON_SIZES})
  list(APPEND icon_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTOR_DESKTOP_BUILD}/icons/${size}x${size}
    COMMAND ${VANTOR_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
            --output ${VANTOR_DESKTOP_BUILD}/icons/${size}x${size}/vantor-mcp.png ${VANTOR_APP_ICON})
endforeach()

# The changelog a Debian package carries, compressed as Debian's tools expect it (no name or
# time in the gzip header, so that the same sources give the same package).
configure_file(${VANTOR_DESKTOP_SOURCES}/changelog.in ${VANTOR_DESKTOP_BUILD}/changelog @ONLY)
set(changelog ${VANTOR_DESKTOP_BUILD}/changelog.gz)
add_custom_command(OUTPUT ${icon_outputs} ${changelog}
  ${icon_commands}
  COMMAND gzip -9n --force --keep ${VANTOR_DESKTOP_BUILD}/changelog
  DEPENDS ${VANTOR_APP_ICON} ${VANTOR_DESKTOP_BUILD}/changelog
  COMMENT "Drawing the program's icons"
  VERBATIM)
add_custom_target(vantor_desktop_files DEPENDS ${icon_outputs} ${changelog})
# Building the program builds what installing it needs.
add_dependencies(vantor-mcp vantor_desktop_files)

install(FILES ${VANTOR_DESKTOP_SOURCES}/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantor-mcp)

# ---- the Debian package (`make package`) ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor-mcp)
set(CPACK_PACKAGE_VENDOR "Vantor MCP")
set(CPACK_PACKAGE_CONTACT "Vantor MCP <support@vantormcp.app>")
# A package's synopsis is a phrase, without the sentence's full stop.
string(REGEX REPLACE "\\.$" "" CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "A tray program that runs a local MCP server on 127.0.0.1. An AI agent
connected to it sees one window that you choose on your X11 desktop (or
through XWayland) and shows you where to click in it, with rings on your
screen. Started with --stdio it is the bridge that AI apps launch as their
MCP server.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
