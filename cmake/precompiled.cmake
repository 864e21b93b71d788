# Precompiled headers: cmake/precompiled.h is built once, by the target
# korvale_precompiled, and reused by every C++ target of the tree.
#
# gcc only: it quietly parses the header as usual where the precompiled one
# does not fit a file's options, while clang stops with an error. Builds with
# other compilers, and the fuzzing build, do without.
option(KORVALE_PRECOMPILE "Precompile the common Qt Core and standard headers (gcc)" ON)

function(korvale_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        korvale_collect_targets(${sub} sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(korvale_precompile_all)
    if(NOT KORVALE_PRECOMPILE OR KORVALE_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    add_library(korvale_precompiled STATIC ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
    target_link_libraries(korvale_precompiled PRIVATE Qt6::Core)
    target_precompile_headers(korvale_precompiled PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled.h)

    korvale_collect_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
           OR target STREQUAL "korvale_precompiled")
            continue()
        endif()
        # The header is Qt's: a tool that links no Qt could not even parse it.
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(NOT libraries MATCHES "Qt6::|korvale_")
            continue()
        endif()
        target_precompile_headers(${target} REUSE_FROM korvale_precompiled)
        # A test's moc output is included by its own source, which leaves
        # its moc unit empty: loading the header there would only cost time.
        get_target_property(source_dir ${target} SOURCE_DIR)
        if(source_dir STREQUAL "${PROJECT_SOURCE_DIR}/tests")
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
