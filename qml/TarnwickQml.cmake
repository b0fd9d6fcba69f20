# The configurator's QML documents, compiled ahead of time (qmlcachegen) into a program's resources under
# their plain names ("qrc:/main.qml", "qrc:/Page1Normal.qml", ...), with the style file and the pictures
# beside them.
# Qt 6.4's module tooling puts files at the resource root only for a module whose backing target is an
# executable, so every program that shows the real window adds the module to itself.
#
# tarnwick_add_qml(<target> [REPLACE <name>.qml <file>]...)
#   REPLACE puts <file> into the program in place of the document <name>.qml (test programs only).
set(TARNWICK_QML_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tarnwick_add_qml target)
    cmake_parse_arguments(arg "" "" "REPLACE" ${ARGN})
    set(replaced)
    set(files)
    while(arg_REPLACE)
        list(POP_FRONT arg_REPLACE name file)
        list(APPEND replaced ${name})
        set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
        list(APPEND files ${file})
    endwhile()
    file(GLOB names CONFIGURE_DEPENDS RELATIVE ${TARNWICK_QML_DIR} ${TARNWICK_QML_DIR}/*.qml)
    foreach(name ${names})
        if(NOT name IN_LIST replaced)
            set_source_files_properties(${TARNWICK_QML_DIR}/${name} PROPERTIES QT_RESOURCE_ALIAS ${name})
            list(APPEND files ${TARNWICK_QML_DIR}/${name})
        endif()
    endforeach()
    qt_add_qml_module(${target}
        URI Tarnwick
        VERSION 1.0
        RESOURCE_PREFIX /
        NO_RESOURCE_TARGET_PATH
        # Each program keeps its own copy of the module's generated files.
        OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target}_qml/Tarnwick
        QML_FILES ${files})
    qt_add_resources(${target} "${target}_style" PREFIX "/" BASE ${TARNWICK_QML_DIR}
        FILES ${TARNWICK_QML_DIR}/qtquickcontrols2.conf)
    # Pictures of the CAN boxes on the device pages ("qrc:/png/...").
    file(GLOB pictures CONFIGURE_DEPENDS ${TARNWICK_QML_DIR}/png/*.png)
    qt_add_resources(${target} "${target}_pictures" PREFIX "/" BASE ${TARNWICK_QML_DIR} FILES ${pictures})
endfunction()
