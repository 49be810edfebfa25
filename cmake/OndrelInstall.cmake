# `cmake --install`: the program folder below the prefix (ONDREL_PROGRAM_DIR) holds the programs,
# the branding file, the icon and the presets, as the build's bin/ folder does; bin/ gets links to
# the two programs people start, share/ the desktop entry and the icon.
include(GNUInstallDirs)
set(ondrel_programs ondrel-cli tagger corvid quillon)
if(TARGET ondrel)
    list(PREPEND ondrel_programs ondrel)
endif()
install(TARGETS ${ondrel_programs} RUNTIME DESTINATION ${ONDREL_PROGRAM_DIR})
if(TARGET ondrel)
    install(FILES ${CMAKE_BINARY_DIR}/bin/quarn.dll ${CMAKE_SOURCE_DIR}/data/ondrel.svg
        ${CMAKE_SOURCE_DIR}/data/custompath.txt ${CMAKE_SOURCE_DIR}/data/done.wav DESTINATION ${ONDREL_PROGRAM_DIR})
    install(FILES ${CMAKE_SOURCE_DIR}/data/ondrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_SOURCE_DIR}/data/ondrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# The links in bin/ are relative, so the installed tree can be moved as a whole.
set(ondrel_linked ondrel-cli)
if(TARGET ondrel)
    list(PREPEND ondrel_linked ondrel)
endif()
file(RELATIVE_PATH ondrel_link_target /${CMAKE_INSTALL_BINDIR} /${ONDREL_PROGRAM_DIR})
foreach(program ${ondrel_linked})
    install(CODE "
        set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(MAKE_DIRECTORY \"\${dest}\")
        file(REMOVE \"\${dest}/${program}\")
        file(CREATE_LINK \"${ondrel_link_target}/${program}\" \"\${dest}/${program}\" SYMBOLIC)
        message(STATUS \"Installing: \${dest}/${program} -> ${ondrel_link_target}/${program}\")
    ")
endforeach()
# Manual pages and shell completion.
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/ondrel-cli.1 ${CMAKE_SOURCE_DIR}/docs/man/tagger.1
    ${CMAKE_SOURCE_DIR}/docs/man/quillon.1 ${CMAKE_SOURCE_DIR}/docs/man/corvid.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/share/completions/ondrel-cli.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ondrel-cli)
install(FILES ${CMAKE_SOURCE_DIR}/share/completions/_ondrel-cli
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
