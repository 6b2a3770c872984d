# The game package: the read-only data folder "package/" beside the executable.
#
# Hand-authored data under assets/ is copied in at build time; generators add their outputs with
# vt_package_generated(). Package paths are what game code reads ("assets/weapons/defs/ak1.json",
# "library/objects.json", "shaders/reflex_dot"): vt_package_copy() maps a repo folder to a package folder.

set(VT_PACKAGE_DIR ${CMAKE_BINARY_DIR}/app/package CACHE INTERNAL "the game package folder of this build")
add_custom_target(vt_package ALL)

# vt_package_copy(<repo folder> <package folder>)
# Mirrors a folder of the repository into the package on every build (cheap when nothing changed).
function(vt_package_copy source dest)
    string(MAKE_C_IDENTIFIER "vt_package_copy_${dest}" target)
    add_custom_target(${target}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VT_PACKAGE_DIR}/${dest}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/${source} ${VT_PACKAGE_DIR}/${dest}
        COMMENT "package: ${source} -> ${dest}"
        VERBATIM)
    add_dependencies(vt_package ${target})
endfunction()

# vt_package_file(<absolute source file> <package path>)
# Copies one file (for example a system font) into the package.
function(vt_package_file source dest)
    add_custom_command(OUTPUT ${VT_PACKAGE_DIR}/${dest}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${VT_PACKAGE_DIR}/${dest}
        DEPENDS ${source}
        COMMENT "package: ${dest}"
        VERBATIM)
    string(MAKE_C_IDENTIFIER "vt_package_file_${dest}" target)
    add_custom_target(${target} DEPENDS ${VT_PACKAGE_DIR}/${dest})
    add_dependencies(vt_package ${target})
endfunction()

# vt_package_generated(<target>)
# Makes a generator target part of the package build (its commands write below VT_PACKAGE_DIR).
function(vt_package_generated target)
    add_dependencies(vt_package ${target})
endfunction()
