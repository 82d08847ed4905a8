# What the Windows binaries need beside them in bin/: Qt's libraries and platform plug-ins (the
# Windows one for people, the offscreen one for runs nobody sees), and the stand-in VELX server,
# which the Linux build makes (MAVO_ZOLQUIN_JAR).
set(MAVO_ZOLQUIN_JAR "" CACHE FILEPATH "Zolquin.jar of the Linux build, copied beside simhost.exe")

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)

add_custom_target(windows_runtime ALL)
foreach(lib Qt6::Core Qt6::Gui Qt6::Widgets)
    add_custom_command(TARGET windows_runtime POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${lib}> ${MAVO_BIN_DIR})
endforeach()
foreach(plugin Qt6::QWindowsIntegrationPlugin Qt6::QOffscreenIntegrationPlugin)
    add_custom_command(TARGET windows_runtime POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${MAVO_BIN_DIR}/platforms
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${plugin}>
                ${MAVO_BIN_DIR}/platforms)
endforeach()
# The native look of the windows: without it Qt falls back to its plain built-in style.
if(TARGET Qt6::QWindowsVistaStylePlugin)
    add_custom_command(TARGET windows_runtime POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${MAVO_BIN_DIR}/styles
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
                $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${MAVO_BIN_DIR}/styles)
endif()
if(MAVO_ZOLQUIN_JAR)
    add_custom_command(TARGET windows_runtime POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MAVO_ZOLQUIN_JAR} ${MAVO_BIN_DIR})
endif()
