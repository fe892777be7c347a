# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack --preset deb` after building the release preset
# (scripts/package.sh does both). dpkg-shlibdeps finds the libraries the programs link;
# the QML modules and Qt plugins are loaded at run time, so they are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parlova-watch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Watch client of an AI chat service, with its local service")
set(CPACK_PACKAGE_DESCRIPTION "Parlova Watch shows a chat with an AI assistant in a \
watch-sized window: the answer streams in as it is written. The package holds the client \
(parlova-watch), the local chat and settings service (parlova-service) and the phone \
companion (parlova-phone). The service answers with a local model once parlova-setup-engine \
has installed the model engine for the user (about 6.5 GB, from PyPI; the models come from \
Hugging Face at the first start); until then it answers with its offline responder.")
set(CPACK_PACKAGE_CONTACT "The Parlova Watch developers <parlova-watch@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, \
qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qt-labs-qmlmodels, \
qml6-module-qt-labs-folderlistmodel, qml6-module-qtquick-virtualkeyboard, \
qt6-virtualkeyboard-plugin, libqt6svg6")
# The token is kept in the Secret Service; without one it lives in memory for one run.
# Dictation needs the English speech model; without it the sheet says so and types.
# Read-aloud needs speech-dispatcher with its espeak-ng voices and Qt's plugin for it; without
# them the conversation says that reading is not available.
# parlova-setup-engine makes the engine's virtual environment with Debian's Python.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, pocketsphinx-en-us, \
qt6-speech-speechd-plugin, speech-dispatcher, speech-dispatcher-espeak-ng, python3-venv")
include(CPack)
