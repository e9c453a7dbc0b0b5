# Desktop integration and the packages: a Debian package on Linux (make package), an NSIS
# installer on Windows. The programs' own install() rules sit with their targets.

set(QEL_APP_ID com.example.qel_connect)
set(QEL_DIST ${PROJECT_SOURCE_DIR}/dist)

if(UNIX AND NOT APPLE)
  # Manual pages and the changelog go in compressed, as Debian wants them; -n keeps the
  # archives free of names and times, so that the same source gives the same package.
  set(gz_dir ${PROJECT_BINARY_DIR}/dist)
  set(gz_files)
  foreach(src man/QEL_Connect.1 changelog)
    get_filename_component(name ${src} NAME)
    add_custom_command(OUTPUT ${gz_dir}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
      COMMAND gzip -9n -c ${QEL_DIST}/${src} > ${gz_dir}/${name}.gz
      DEPENDS ${QEL_DIST}/${src})
    list(APPEND gz_files ${gz_dir}/${name}.gz)
  endforeach()
  # qel-cli's page is written by qel-cli itself, from the tables its help comes from.
  add_custom_command(OUTPUT ${gz_dir}/qel-cli.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
    COMMAND $<TARGET_FILE:qel-cli> --man > ${gz_dir}/qel-cli.1
    COMMAND gzip -9n -f ${gz_dir}/qel-cli.1
    DEPENDS qel-cli)
  list(APPEND gz_files ${gz_dir}/qel-cli.1.gz)
  add_custom_target(qel-dist-files ALL DEPENDS ${gz_files})
  # What the package holds, and nothing else: `make package` builds this, not the tests.
  add_custom_target(qel-package-content)
  add_dependencies(qel-package-content QEL_Connect qel-cli qel-dist-files)

  install(FILES ${gz_dir}/QEL_Connect.1.gz ${gz_dir}/qel-cli.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${QEL_DIST}/copyright ${gz_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qel-connect)
  install(FILES ${QEL_DIST}/${QEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QEL_DIST}/${QEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${QEL_DIST}/qel-connect-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME qel-connect.xml)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${QEL_DIST}/icons/${size}/qel-connect.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    install(FILES ${QEL_DIST}/icons/${size}/application-x-qel1x.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/mimetypes)
  endforeach()
  install(FILES ${QEL_DIST}/icons/qel-connect.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${QEL_DIST}/icons/application-x-qel1x.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes)
  # udev reads /usr/lib/udev whatever the prefix of the rest.
  install(FILES ${QEL_DIST}/99-qel-connect.rules DESTINATION lib/udev/rules.d)
endif()

set(CPACK_PACKAGE_NAME qel-connect)
set(CPACK_PACKAGE_VENDOR Prandel)
set(CPACK_PACKAGE_CONTACT "Prandel <support@example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC companion of the QEL-1 air permeability meter")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.example.com/)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

if(WIN32)
  # The installer: the program, windeployqt's libraries beside it, the start menu entry,
  # and the .qel1x association with the program's icon.
  set(CPACK_GENERATOR NSIS)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY QEL-1.Connect)
  set(CPACK_PACKAGE_EXECUTABLES QEL_Connect QEL-1.Connect)
  set(CPACK_NSIS_DISPLAY_NAME QEL-1.Connect)
  set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\QEL_Connect.exe)
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [=[
    WriteRegStr HKCR ".qel1x" "" "QEL1.Archive"
    WriteRegStr HKCR "QEL1.Archive" "" "QEL-1 archive"
    WriteRegStr HKCR "QEL1.Archive\\DefaultIcon" "" "$INSTDIR\\bin\\QEL_Connect.exe,0"
    WriteRegStr HKCR "QEL1.Archive\\shell\\open\\command" "" '"$INSTDIR\\bin\\QEL_Connect.exe" "%1"'
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, i 0, i 0)'
  ]=])
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
    DeleteRegKey HKCR "QEL1.Archive"
    DeleteRegKey HKCR ".qel1x"
  ]=])
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Qt's Russian texts, and the fonts the reports are laid out with (Arial is drawn with
  # the metric-compatible Liberation Sans). The results library reaches its databases
  # through Qt SQL's driver plugins, which dpkg-shlibdeps cannot see.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-translations-l10n, fonts-liberation, fonts-dejavu-core, libqt6sql6-sqlite, libqt6sql6-psql")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The synopsis is the summary above; this is the text under it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "QEL-1.Connect finds QEL-1 instruments plugged in over USB, sets their
clock and downloads their whole archive: every result with its pressure
versus time series. It keeps archive files (*.qel1x), merges them without
duplicates, prints and exports reports (PDF, HTML, text, pictures, CSV,
XLSX), edits the instrument's catalogues and shows its screen live, in
Russian or English. The command qel-cli does the same from a shell.")
endif()

include(CPack)
