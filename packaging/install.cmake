# Installation rules and the Debian package: the binary, the systemd unit with its sysusers
# snippet, the example configuration at the default path, and the manual page and bash
# completion generated from the built program.

include(GNUInstallDirs)

set(FWTALLY_CONFIG_DIR /etc/ozm-exporter CACHE PATH "Directory of the configuration file")
set(FWTALLY_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Directory of systemd system units")
set(FWTALLY_SYSUSERS_DIR /usr/lib/sysusers.d CACHE PATH "Directory of sysusers.d snippets")

set(fwtally_generated ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${fwtally_generated})

add_custom_command(
  OUTPUT ${fwtally_generated}/fwtally.1.gz ${fwtally_generated}/fwtally.bash-completion
  COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:fwtally> -DOUTPUT_DIR=${fwtally_generated}
          -P ${CMAKE_CURRENT_LIST_DIR}/generate_docs.cmake
  DEPENDS fwtally ${CMAKE_CURRENT_LIST_DIR}/generate_docs.cmake
  COMMENT "Generating the fwtally manual page and bash completion"
  VERBATIM)
add_custom_target(fwtally_docs ALL
  DEPENDS ${fwtally_generated}/fwtally.1.gz ${fwtally_generated}/fwtally.bash-completion)

install(TARGETS fwtally RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${fwtally_generated}/fwtally.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${fwtally_generated}/fwtally.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME fwtally)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/fwtally.yaml DESTINATION ${FWTALLY_CONFIG_DIR})
# The unit names the binary by its installed path, which is known only when installing: the
# package installs under /usr, cmake --install under whatever prefix it is given.
install(CODE "
  set(FWTALLY_INSTALL_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/fwtally\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/fwtally.service.in\"
    \"${fwtally_generated}/fwtally.service\" @ONLY)")
install(FILES ${fwtally_generated}/fwtally.service DESTINATION ${FWTALLY_SYSTEMD_UNIT_DIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/fwtally.sysusers
  DESTINATION ${FWTALLY_SYSUSERS_DIR} RENAME fwtally.conf)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fwtally)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Prometheus exporter of the Linux packet filter's counters")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "fwtally runs iptables-save -c on every scrape and serves the packet and byte counters of every\n"
  "rule and chain policy in the Prometheus exposition formats. It runs as a systemd service under\n"
  "its own system user with CAP_NET_ADMIN as its only capability.")
set(CPACK_PACKAGE_CONTACT "fwtally maintainers <fwtally@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "iptables, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
  ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
  ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
  ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
