# Included by tests/CMakeLists.txt before the tests. In a cross build whose
# tests run under qemu-user (CMAKE_CROSSCOMPILING_EMULATOR, set by the
# toolchain files beside this one), every test runs with the emulator shim
# preloaded: Qt's QProcess works under qemu-user, and a test that starts
# one of our programs (the converter, the simulator, itself) starts it under
# the same emulator. See emulatorshim.cpp.
if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
endif()

list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 korvale_emulator)
get_filename_component(korvale_emulator_name ${korvale_emulator} NAME)
if(NOT korvale_emulator_name MATCHES "^qemu-")
    return() # another emulator: the tests run as they are
endif()
set(korvale_emulator_prefix /)
list(FIND CMAKE_CROSSCOMPILING_EMULATOR -L korvale_prefix_at)
if(korvale_prefix_at GREATER_EQUAL 0)
    math(EXPR korvale_prefix_at "${korvale_prefix_at} + 1")
    list(GET CMAKE_CROSSCOMPILING_EMULATOR ${korvale_prefix_at} korvale_emulator_prefix)
endif()

set(korvale_shim_dir ${CMAKE_BINARY_DIR}/lib)
set(korvale_shim ${korvale_shim_dir}/libkorvale-emulatorshim.so)
add_library(korvale_emulatorshim SHARED ${CMAKE_CURRENT_LIST_DIR}/emulatorshim.cpp)
set_target_properties(korvale_emulatorshim PROPERTIES
    OUTPUT_NAME korvale-emulatorshim
    LIBRARY_OUTPUT_DIRECTORY ${korvale_shim_dir}
    UNITY_BUILD OFF
    DISABLE_PRECOMPILE_HEADERS ON)
target_compile_definitions(korvale_emulatorshim PRIVATE
    KORVALE_EMULATOR="${korvale_emulator}"
    KORVALE_EMULATOR_PREFIX="${korvale_emulator_prefix}"
    KORVALE_EMULATOR_SHIM="${korvale_shim}")
target_link_libraries(korvale_emulatorshim PRIVATE ${CMAKE_DL_LIBS})

# The tests added after this, in the including folder, run this way.
set(CMAKE_CROSSCOMPILING_EMULATOR ${korvale_emulator} -L ${korvale_emulator_prefix} -E LD_PRELOAD=${korvale_shim})
