# Shared warning flags for every target of the project.
function(ondrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
endfunction()

# A library made of every .cpp below a folder (new files are picked up without editing CMake).
function(ondrel_glob_library name dir)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${dir}/*.h)
    add_library(${name} STATIC ${srcs} ${hdrs})
    ondrel_warnings(${name})
endfunction()
