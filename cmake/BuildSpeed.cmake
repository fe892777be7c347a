# SPDX-License-Identifier: GPL-3.0-or-later
# A first build on a small machine: the programs' libraries compile in batches (a unity build:
# each batch parses the Qt headers once), and ccache, where it is installed, serves what an
# earlier build compiled already. The tests, benchmarks and fuzz targets build one file at a
# time as before.
option(PARLOVA_UNITY_BUILD "Compile the programs' sources in batches (unity build)" ON)
option(PARLOVA_PCH "Precompile the Qt headers of the Qt-heavy libraries" ON)

find_program(PARLOVA_CCACHE ccache)
if(PARLOVA_CCACHE)
    # The precompiled header is made anew in each build folder: ccache compares its content,
    # not its time, and ignores the folder's path.
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${PARLOVA_CCACHE})
endif()

# Called before and after the programs' folders are added: the targets made in between are
# built in batches, so two files of one library must not give the same name to different
# things in their unnamed namespaces.
macro(parlova_unity_build on)
    set(CMAKE_UNITY_BUILD ${on})
    if(NOT PARLOVA_UNITY_BUILD)
        set(CMAKE_UNITY_BUILD OFF)
    endif()
endmacro()

# After the folders are added: the Qt-heavy libraries parse their common Qt headers once.
function(parlova_build_speed_targets)
    if(NOT PARLOVA_PCH)
        return()
    endif()
    set(qt_headers <QObject> <QString> <QVariant> <QList> <QHash> <QTimer> <QUrl> <QJsonObject>
        <QNetworkReply>)
    foreach(target parlova_service parlova_app)
        if(TARGET ${target})
            target_precompile_headers(${target} PRIVATE ${qt_headers})
        endif()
    endforeach()
    get_property(ui_targets GLOBAL PROPERTY PARLOVA_UI_TARGETS)
    foreach(target ${ui_targets})
        target_precompile_headers(${target} PRIVATE ${qt_headers} <QQmlEngine> <QQuickItem>
            <QAbstractListModel>)
    endforeach()
endfunction()
