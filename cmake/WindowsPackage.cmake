# The package a Windows user unpacks and runs (scripts/windows-package.sh):
# vendrill.exe and vendrill-cli.exe with the Qt DLLs and plugins they load,
# the compiler's runtime DLLs, the licences and a note on the client library,
# all in one folder. Qt is linked dynamically and its DLLs are shipped as
# they are, which meets the LGPL's terms plainly: a user can replace them.
set(qt ${VENDRILL_WINDOWS_QT})
install(FILES
  ${qt}/bin/Qt6Core.dll ${qt}/bin/Qt6Gui.dll ${qt}/bin/Qt6Widgets.dll
  ${qt}/bin/libstdc++-6.dll ${qt}/bin/libgcc_s_seh-1.dll ${qt}/bin/libwinpthread-1.dll
  DESTINATION .)
install(FILES ${qt}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${qt}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
install(FILES ${qt}/plugins/imageformats/qgif.dll DESTINATION imageformats)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
              ${PROJECT_SOURCE_DIR}/packaging/windows/LICENSE.txt DESTINATION .)
# The runtime DLLs come with their symbols; the package holds them stripped.
install(CODE "
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll Qt6Core.dll Qt6Gui.dll
              Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qgif.dll)
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\")
  endforeach()")
install(DIRECTORY ${qt}/licenses/ DESTINATION licenses/qt
        PATTERN "LicenseRef-Qt-Commercial.txt" EXCLUDE)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses/gcc)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright DESTINATION licenses/mingw-w64)

set(CPACK_PACKAGE_NAME Vendrill)
set(CPACK_PACKAGE_VENDOR Vendrill)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Backs up and restores Firebird databases")
set(CPACK_PACKAGE_FILE_NAME vendrill-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Vendrill)
set(CPACK_PACKAGE_EXECUTABLES vendrill Vendrill)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/LICENSE.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
find_program(VENDRILL_MAKENSIS makensis NO_CMAKE_FIND_ROOT_PATH)
if(VENDRILL_MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
  set(CPACK_NSIS_EXECUTABLE ${VENDRILL_MAKENSIS})
  set(CPACK_NSIS_DISPLAY_NAME Vendrill)
  # The programs lie at the top of the installation folder, not in bin.
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/resources/vendrill.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/windows/resources/vendrill.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME vendrill.exe)
  set(CPACK_NSIS_MUI_FINISHPAGE_RUN vendrill.exe)
endif()
include(CPack)
