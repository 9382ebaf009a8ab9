# What `cmake --install` puts where, and the Debian package made of the same.
include(GNUInstallDirs)

set(KX_PACKAGE_MAINTAINER "kxkorvex developers <kxkorvex@users.noreply.invalid>"
    CACHE STRING "The package's maintainer, as \"Name <address>\"")

install(TARGETS kxkorvex kxedit kxcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES samples/KX.IBM samples/KXKORVEX.IBM samples/KXEDIT.IBM samples/KXEDIT.TXT
              dist/KXGAME.CFG
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kxkorvex)
# The nightly examples, the manual pages and the package documents name installed places,
# which are known only when the install runs.
install(CODE "
  set(KX_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(KX_STAGE_DIR \"${PROJECT_BINARY_DIR}/configured-install\")
  set(KX_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(KX_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(KX_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(KX_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(KX_PACKAGE_MAINTAINER \"${KX_PACKAGE_MAINTAINER}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/install_configured.cmake\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxkorvex)
set(CPACK_PACKAGE_VENDOR "kxkorvex developers")
set(CPACK_PACKAGE_CONTACT "${KX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "maintenance tools for the universe of a BBS space-trading game")
set(CPACK_PACKAGE_DESCRIPTION
    "For sysops who run the space-trading game of a DOS-era bulletin-board system:
kxkorvex is the unattended nightly maintenance run. Given the game's control
file, it re-links the worm hole, moves the black hole, re-wires warps at
random, repairs warps that point outside the universe, draws game settings
anew within the sysop's limits and appends a bulletin for the players. Each
game file it changes is rewritten whole and renamed into place.
kxedit is a full-screen editor of the control file, and kxcheck a read-only
health report of the universe and of what the last run changed.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
