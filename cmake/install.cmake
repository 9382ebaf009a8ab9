# What `cmake --install` puts where, and the Debian package made of the same.
include(GNUInstallDirs)

set(kx_share_dir ${CMAKE_INSTALL_DATADIR}/kxkorvex)

install(TARGETS kxkorvex kxedit kxcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES samples/KX.IBM samples/KXKORVEX.IBM samples/KXEDIT.IBM samples/KXEDIT.TXT
              dist/KXGAME.CFG dist/kxkorvex.cron
              dist/kxkorvex.service dist/kxkorvex.timer
        DESTINATION ${kx_share_dir})
install(FILES man/kxkorvex.1 man/kxedit.1 man/kxcheck.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxkorvex)
set(CPACK_PACKAGE_VENDOR "kxkorvex developers")
set(CPACK_PACKAGE_CONTACT "sysop@localhost")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Nightly universe maintenance and control-file editor for a BBS space-trading game")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
