# The layers, made checkable:
#   src/tags    plain C++: no Qt at all
#   src/core    QtCore value types: no engine, window or command-line header, no Qt Widgets
#   src/engine  no window or command-line header, no Qt Widgets
# Each library gets its own include root (a folder of links in the build tree that holds only the
# library's own folder), so a header of a higher layer is simply not found. Qt Widgets headers are
# still reachable through Qt's common include folder, so every build also scans the includes of
# the three folders, and configuring fails when a lower library links something it may not.

function(ondrel_include_root target folder)
    set(root ${CMAKE_BINARY_DIR}/include-roots/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()

function(ondrel_forbid_links target)
    get_target_property(libs ${target} LINK_LIBRARIES)
    foreach(lib ${libs})
        foreach(pattern ${ARGN})
            if(lib MATCHES "${pattern}")
                message(FATAL_ERROR "${target} may not link ${lib}")
            endif()
        endforeach()
    endforeach()
endfunction()

# Runs at every build: fails when a file of a layer includes what the layer may not.
function(ondrel_layer_check)
    set(widgets_dir "")
    foreach(dir ${Qt6Widgets_INCLUDE_DIRS})
        if(dir MATCHES "QtWidgets$")
            set(widgets_dir ${dir})
        endif()
    endforeach()
    set(script ${CMAKE_BINARY_DIR}/check-layers.cmake)
    file(WRITE ${script} "set(src \"${CMAKE_SOURCE_DIR}/src\")\nset(widgets_dir \"${widgets_dir}\")\n")
    file(APPEND ${script} [=[
set(failed FALSE)
function(scan folder regex why)
    file(GLOB_RECURSE files "${src}/${folder}/*.h" "${src}/${folder}/*.cpp")
    foreach(f ${files})
        file(STRINGS ${f} hits REGEX "${regex}")
        if(hits)
            message(SEND_ERROR "${f}: ${why}: ${hits}")
            set(failed TRUE PARENT_SCOPE)
        endif()
    endforeach()
endfunction()
scan(tags "^[ \t]*#[ \t]*include[ \t]*<(Q|qt)" "the tag library uses no Qt")
scan(core "^[ \t]*#[ \t]*include[ \t]*[<\"](engine|app|cli)/" "core includes no higher layer")
scan(engine "^[ \t]*#[ \t]*include[ \t]*[<\"](app|cli)/" "the engine includes no window or command-line header")
# Qt Widgets: a QtWidgets/ path, or a Qt header name that lives in Qt's Widgets folder.
foreach(layer core engine)
    file(GLOB_RECURSE files "${src}/${layer}/*.h" "${src}/${layer}/*.cpp")
    foreach(f ${files})
        file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<Q")
        foreach(line ${lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*$" "\\1" name "${line}")
            if(name MATCHES "^QtWidgets/" OR (widgets_dir AND EXISTS "${widgets_dir}/${name}"))
                message(SEND_ERROR "${f}: no Qt Widgets below the windows: ${line}")
                set(failed TRUE)
            endif()
        endforeach()
    endforeach()
endforeach()
if(failed)
    message(FATAL_ERROR "layer check failed")
endif()
]=])
    add_custom_target(check_layers ALL COMMAND ${CMAKE_COMMAND} -P ${script}
        COMMENT "Checking the layers' includes" VERBATIM)
endfunction()
