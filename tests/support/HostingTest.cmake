# korvanta_hosting_test(): one test program that loads the built plug-in binaries the way
# hosts do and compares their audio with the reference renderer's (tests/hosting, and the
# ARM64 build's tests/arm64, which passes the x86-64 build's renderer as REFERENCE_RENDER).
set(KORVANTA_PLUGIN_ARTEFACTS "${PROJECT_BINARY_DIR}/Korvanta_artefacts/$<CONFIG>")
# The system folder brings the LV2 core vocabulary, which names the plug-in classes.
set(KORVANTA_HOSTING_ENVIRONMENT "LV2_PATH=${KORVANTA_PLUGIN_ARTEFACTS}/LV2:/usr/lib/lv2")

function(korvanta_hosting_test name)
    # WINDOW: the test opens real windows and runs on a virtual X display.
    # REFERENCE_RENDER: the renderer it compares with (default: this build's).
    cmake_parse_arguments(ARG "WINDOW" "REFERENCE_RENDER" "SOURCES;LIBRARIES;DEPENDS" ${ARGN})
    if(NOT ARG_REFERENCE_RENDER)
        set(ARG_REFERENCE_RENDER "$<TARGET_FILE:KorvantaReferenceRender>")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest ${ARG_LIBRARIES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_compile_definitions(${name} PRIVATE
        KORVANTA_PLUGIN_ARTEFACTS="${KORVANTA_PLUGIN_ARTEFACTS}"
        KORVANTA_REFERENCE_RENDER="${ARG_REFERENCE_RENDER}")
    korvanta_warnings(${name})
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    if(ARG_WINDOW)
        add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 3200x1400x24" $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES LABELS "window" TIMEOUT 120)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        ENVIRONMENT "${KORVANTA_HOSTING_ENVIRONMENT}")
endfunction()
