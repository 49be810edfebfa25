# Shared warning flags for every target of the project.
function(ondrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(ONDREL_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # In a batch every source is an included file, and GCC takes a class of a header that
        # uses the source's anonymous namespace for a class defined in a header.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# Runs moc on every header of a target (headers without Q_OBJECT give an empty file). AUTOMOC is
# not used: with Ninja it does not notice headers added after its first run.
function(ondrel_moc_headers target)
    set(hdrs ${ARGN})
    if(hdrs)
        qt_wrap_cpp(moc_srcs ${hdrs} OPTIONS -nn)
        # One source includes every moc output of the target: each of them would otherwise be
        # compiled on its own, parsing the Qt headers again for a few lines of code.
        set(all "${CMAKE_CURRENT_BINARY_DIR}/${target}_mocs.cpp")
        set(text "// Generated: the moc outputs of ${target}.\n")
        foreach(moc ${moc_srcs})
            get_filename_component(name "${moc}" NAME)
            string(APPEND text "#include \"${name}\"\n")
        endforeach()
        file(CONFIGURE OUTPUT "${all}" CONTENT "${text}")
        set_source_files_properties(${moc_srcs} PROPERTIES HEADER_FILE_ONLY ON)
        set_source_files_properties("${all}" PROPERTIES OBJECT_DEPENDS "${moc_srcs}" SKIP_UNITY_BUILD_INCLUSION ON)
        target_sources(${target} PRIVATE ${moc_srcs} "${all}")
    endif()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# A library made of every .cpp below a folder (new files are picked up without editing CMake).
function(ondrel_glob_library name dir)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${dir}/*.h)
    add_library(${name} STATIC ${srcs} ${hdrs})
    ondrel_warnings(${name})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    set(${name}_HEADERS ${hdrs} PARENT_SCOPE)
endfunction()
