# Precompiled headers: cmake/precompiled.h is built once, by the target
# korvale_precompiled, and reused by every C++ target of the tree that links
# Qt; cmake/precompiled_widgets.h likewise for those that link Qt Widgets,
# and cmake/precompiled_tests.h for the tests (see korvale_precompile_tests).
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

# A target that only builds a precompiled header; it has nothing to moc.
function(korvale_precompiled_header_target target header)
    add_library(${target} STATIC ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/${header})
endfunction()

function(korvale_precompile_enabled out)
    if(KORVALE_PRECOMPILE AND NOT KORVALE_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The Qt modules whose compile definitions (QT_GUI_LIB, ...) reach a target:
# those it links and those the libraries it links pass on. A private link of
# a library ($<LINK_ONLY:...>) passes on no definitions.
function(korvale_qt_modules target out)
    set(modules)
    set(seen)
    get_target_property(queue ${target} LINK_LIBRARIES)
    while(queue)
        list(POP_FRONT queue item)
        if(item MATCHES "^\\$<" OR NOT TARGET ${item} OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        if(item MATCHES "^Qt6?::(.+)$")
            list(APPEND modules ${CMAKE_MATCH_1})
        endif()
        get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND queue ${interface})
        endif()
    endwhile()
    list(REMOVE_DUPLICATES modules)
    set(${out} ${modules} PARENT_SCOPE)
endfunction()

# A test's moc output is included by its own source, which leaves its moc
# unit empty: loading the header there would only cost time.
function(korvale_skip_precompile_moc target)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Called at the end of tests/CMakeLists.txt, so that the header is built with
# the same QT_TESTCASE_BUILDDIR and QT_TESTCASE_SOURCEDIR as the tests. gcc
# takes a precompiled header only where the macros it tests are defined as
# when it was built, and Qt Test's headers test QT_GUI_LIB, QT_WIDGETS_LIB
# and QT_NETWORK_LIB: the tests are grouped by those three, and each group
# of at least three tests reuses a header of its own, built unoptimised as
# the tests are (gcc takes it only at the same level). The others do
# without.
function(korvale_precompile_tests)
    korvale_precompile_enabled(enabled)
    if(NOT enabled)
        return()
    endif()
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    set(groups)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "EXECUTABLE")
            continue()
        endif()
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(NOT "Qt6::Test" IN_LIST libraries)
            continue()
        endif()
        set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
        korvale_qt_modules(${target} modules)
        set(group "")
        foreach(module Gui Network Widgets)
            if(module IN_LIST modules)
                string(TOLOWER "_${module}" suffix)
                string(APPEND group ${suffix})
            endif()
        endforeach()
        set(group "tests${group}")
        list(APPEND groups ${group})
        list(APPEND members_${group} ${target})
    endforeach()
    list(REMOVE_DUPLICATES groups)
    foreach(group IN LISTS groups)
        list(LENGTH members_${group} count)
        if(count LESS 3)
            continue()
        endif()
        set(pch korvale_precompiled_${group})
        korvale_precompiled_header_target(${pch} precompiled_tests.h)
        korvale_unoptimised(${pch})
        target_link_libraries(${pch} PRIVATE Qt6::Test)
        if(group MATCHES "_gui")
            target_link_libraries(${pch} PRIVATE Qt6::Gui)
        endif()
        if(group MATCHES "_network")
            target_link_libraries(${pch} PRIVATE Qt6::Network)
        endif()
        if(group MATCHES "_widgets")
            target_link_libraries(${pch} PRIVATE Qt6::Widgets)
        endif()
        foreach(target IN LISTS members_${group})
            set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS OFF)
            target_precompile_headers(${target} REUSE_FROM ${pch})
            korvale_skip_precompile_moc(${target})
        endforeach()
    endforeach()
endfunction()

function(korvale_precompile_all)
    korvale_precompile_enabled(enabled)
    if(NOT enabled)
        return()
    endif()
    korvale_precompiled_header_target(korvale_precompiled precompiled.h)
    target_link_libraries(korvale_precompiled PRIVATE Qt6::Core)
    korvale_precompiled_header_target(korvale_precompiled_widgets precompiled_widgets.h)
    target_link_libraries(korvale_precompiled_widgets PRIVATE Qt6::Widgets)

    korvale_collect_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
           OR target MATCHES "^korvale_precompiled")
            continue()
        endif()
        # The tests' own, set by korvale_precompile_tests.
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
        if(reused OR disabled)
            continue()
        endif()
        # The header is Qt's: a tool that links no Qt could not even parse it.
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if(NOT libraries MATCHES "Qt6::|korvale_")
            continue()
        endif()
        korvale_qt_modules(${target} modules)
        if("Widgets" IN_LIST modules)
            target_precompile_headers(${target} REUSE_FROM korvale_precompiled_widgets)
        else()
            target_precompile_headers(${target} REUSE_FROM korvale_precompiled)
        endif()
        get_target_property(source_dir ${target} SOURCE_DIR)
        if(source_dir STREQUAL "${PROJECT_SOURCE_DIR}/tests")
            korvale_skip_precompile_moc(${target})
        endif()
    endforeach()
endfunction()
