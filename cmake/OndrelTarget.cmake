# Shared warning flags for every target of the project.
function(ondrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
endfunction()

# Runs moc on every header of a target (headers without Q_OBJECT give an empty file). AUTOMOC is
# not used: with Ninja it does not notice headers added after its first run.
function(ondrel_moc_headers target)
    set(hdrs ${ARGN})
    if(hdrs)
        qt_wrap_cpp(moc_srcs ${hdrs} OPTIONS -nn)
        target_sources(${target} PRIVATE ${moc_srcs})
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
