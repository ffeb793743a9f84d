# Installs one of the control libraries for other programs to build against: the shared library
# (its runtime package lib<name><soversion>), its public headers under include/<name>/, an
# exported CMake package (find_package(<Target> CONFIG) gives the target <Target>::<Target>) and
# a pkg-config file <name>.pc, all but the library itself in the package lib<name>-dev.
#   showpulse_install_control_library(TARGET Tessel NAME tessel QT Widgets
#       DESCRIPTION "..." HEADERS a.h b.h)
include(CMakePackageConfigHelpers)

function(showpulse_install_control_library)
    cmake_parse_arguments(L "" "TARGET;NAME;DESCRIPTION" "HEADERS;QT" ${ARGN})
    get_target_property(soversion ${L_TARGET} SOVERSION)
    set(runtime lib${L_NAME}${soversion})
    set(dev lib${L_NAME}-dev)
    set(includedir ${CMAKE_INSTALL_INCLUDEDIR}/${L_NAME})
    set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/${L_TARGET})

    install(TARGETS ${L_TARGET} EXPORT ${L_TARGET}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${runtime} NAMELINK_COMPONENT ${dev}
        INCLUDES DESTINATION ${includedir})
    install(FILES ${L_HEADERS} DESTINATION ${includedir} COMPONENT ${dev})
    install(EXPORT ${L_TARGET}Targets NAMESPACE ${L_TARGET}:: DESTINATION ${cmakedir}
        COMPONENT ${dev})

    set(LIBRARY_TARGET ${L_TARGET})
    list(JOIN L_QT " " QT_COMPONENTS)
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ControlLibraryConfig.cmake.in
        ${CMAKE_CURRENT_BINARY_DIR}/${L_TARGET}Config.cmake INSTALL_DESTINATION ${cmakedir})
    # Before 1.0 every minor version may change the interface.
    write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${L_TARGET}ConfigVersion.cmake
        VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${L_TARGET}Config.cmake
        ${CMAKE_CURRENT_BINARY_DIR}/${L_TARGET}ConfigVersion.cmake
        DESTINATION ${cmakedir} COMPONENT ${dev})

    set(PC_NAME ${L_TARGET})
    set(PC_DESCRIPTION "${L_DESCRIPTION}")
    list(TRANSFORM L_QT PREPEND Qt6 OUTPUT_VARIABLE pc_requires)
    list(JOIN pc_requires " " PC_REQUIRES)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/controllibrary.pc.in
        ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${dev})
endfunction()
