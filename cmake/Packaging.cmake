# Debian packages, built with `cpack -G DEB` from a build tree:
#   lisorel        the application, lisorel-sessionctl and the desktop files;
#   lisorel-relay  the relay and its systemd unit, without Qt.
# Depends are read from the programs' shared libraries (dpkg-shlibdeps), plus
# what the application starts or loads at run time. A build configured for
# another prefix packages for /usr all the same; the programs are stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lisorel)
set(CPACK_PACKAGE_VENDOR "Lisorel")
set(CPACK_PACKAGE_CONTACT "Lisorel <lisorel@lisorel.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app relay)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_APP_PACKAGE_NAME lisorel)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION video)
set(CPACK_COMPONENT_APP_DESCRIPTION "prompteur : lis ton texte face à la caméra
 Lisorel fait monter ton texte devant une ligne de lecture, à vitesse fixe ou
 en suivant ta voix, pendant que la caméra filme la prise. Les prises sont
 rangées, annotées et exportées ; plusieurs ordinateurs lisent un même texte à
 travers un relais, avec un appel vidéo.")
# Started or loaded at run time: the French pronunciations and the voice
# recogniser's model, the camera's and movies' GStreamer elements, Qt's
# translations, SVG icons and X11 platform, the fonts and the keyring's library
# (the web engine's process comes with its library's own Depends).
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "espeak-ng, pocketsphinx-en-us, \
gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, \
qt6-translations-l10n, libqt6svg6, qt6-qpa-plugins, \
fonts-dejavu-core, fonts-noto-color-emoji, libsecret-1-0")

set(CPACK_DEBIAN_RELAY_PACKAGE_NAME lisorel-relay)
set(CPACK_DEBIAN_RELAY_PACKAGE_SECTION net)
set(CPACK_COMPONENT_RELAY_DESCRIPTION "relais des séances à plusieurs de Lisorel
 Le serveur WebSocket qui relie les membres d'une séance à plusieurs de
 Lisorel, sert la page d'appel et garde les témoins. Avec son unité systemd.")
set(CPACK_DEBIAN_RELAY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/deb/postinst ${PROJECT_SOURCE_DIR}/data/deb/postrm)

include(CPack)
