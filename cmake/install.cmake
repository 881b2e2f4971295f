# make install and make deb: the binaries, the manual pages (compressed, as
# man-db reads them), the bash completion, under the documentation folder the
# samples and the licence, and the sample settings where talvorn looks for
# them. PREFIX and DESTDIR come from the Makefile.
include(GNUInstallDirs)

install(TARGETS talvorn colorset textmode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The message preparer is talvorn's alone: under libexec, not on PATH.
install(PROGRAMS ${CMAKE_BINARY_DIR}/talvorn-message
  DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/talvorn RENAME message)

find_program(GZIP gzip REQUIRED)
foreach(page talvorn colorset textmode)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP} -9n -c ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1 VERBATIM)
  list(APPEND man_gz ${gz})
endforeach()
add_custom_target(manpages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A sample that is not in the tree yet is installed once it is there: the
# glob is checked again at every build.
file(GLOB samples CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/samples/macmenu.tlm ${CMAKE_SOURCE_DIR}/samples/talvorn.hlp)
set(doc_files samples/talvorn.ini README.md docs/talvorn.ini.md)
list(TRANSFORM doc_files PREPEND ${CMAKE_SOURCE_DIR}/)
list(APPEND doc_files ${samples})
install(FILES ${doc_files} ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/talvorn
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The sample settings go where talvorn looks for them, so that
# `talvorn /dev/ttyUSB0` runs at once: for a PREFIX under $HOME into the
# user's configuration directory ($XDG_CONFIG_HOME, else ~/.config), else to
# /etc/talvorn (under DESTDIR; the package's conffile). A file already there
# is never replaced: one that differs from the sample is the operator's and
# is left out of install_manifest.txt, so that make uninstall keeps it.
install(CODE "set(talvorn_sample \"${CMAKE_SOURCE_DIR}/samples/talvorn.ini\")")
install(CODE [[
  set(home "$ENV{HOME}")
  if(home AND NOT home STREQUAL "/" AND CMAKE_INSTALL_PREFIX MATCHES "^${home}/")
    set(conf "$ENV{XDG_CONFIG_HOME}")
    if(NOT conf MATCHES "^/")
      set(conf "${home}/.config")
    endif()
  else()
    set(conf "/etc")
  endif()
  set(ini "${conf}/talvorn/talvorn.ini")
  set(staged "$ENV{DESTDIR}${ini}")
  if(NOT EXISTS "${staged}")
    file(INSTALL DESTINATION "${conf}/talvorn" TYPE FILE FILES "${talvorn_sample}")
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${staged}" "${talvorn_sample}"
      RESULT_VARIABLE differs)
    if(differs)
      message(STATUS "Kept: ${staged} (not the sample: the operator's own)")
    else()
      message(STATUS "Up-to-date: ${staged}")
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${staged}")
    endif()
  endif()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvorn)
set(CPACK_PACKAGE_VENDOR "The TALVORN II developers")
set(CPACK_PACKAGE_CONTACT "The TALVORN II developers <talvorn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen serial-line terminal and message handler")
set(CPACK_PACKAGE_DESCRIPTION
  "TALVORN II talks to one remote station over a serial line: receive and\ntransmit windows, function keys on three levels, keyboard macros and\nmacro files, prepared messages, ASCII and XMODEM file transfer, disk and\nprinter logs, alerts and a recall buffer. It runs in any terminal of at\nleast 80 x 25 and ships colorset and textmode beside it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg keeps an operator's changes to /etc/talvorn/talvorn.ini across
# upgrades and asks before replacing it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
