# `cmake --install build --prefix P` makes one self-contained program folder,
# P/nubo-album, that the updater swaps as a whole:
#   bin/    nubo-album with its helpers beside it
#   lib/    private libraries (the programs look there first: RUNPATH $ORIGIN/../lib)
#   share/  resources, icons, desktop entry, and share/vault/ with the two
#           resource packs
#   .nubo-bundle  the marker that tells the program it runs from such a folder
# The release tarball's one root is that folder (tools/make-release.sh).

set(NUBO_BUNDLE_MARKER ${CMAKE_BINARY_DIR}/gen/nubo-bundle-marker)
file(WRITE ${NUBO_BUNDLE_MARKER} "nubo-album ${PROJECT_VERSION}\n")
install(FILES ${NUBO_BUNDLE_MARKER} DESTINATION ${NUBO_INSTALL_DIR} RENAME .nubo-bundle)
install(DIRECTORY DESTINATION ${NUBO_INSTALL_DIR}/lib)

foreach(program nubo-album nubo-video-encoder nubo-vision-helper)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "\$ORIGIN/../lib")
    install(TARGETS ${program} RUNTIME DESTINATION ${NUBO_INSTALL_DIR}/bin)
  endif()
endforeach()

# The vision helper's modes library sits beside it (the helper loads it from
# its own folder).
if(TARGET nubo-vision-modes)
  set_target_properties(nubo-vision-modes PROPERTIES INSTALL_RPATH "\$ORIGIN/../lib")
  install(TARGETS nubo-vision-modes LIBRARY DESTINATION ${NUBO_INSTALL_DIR}/bin)
endif()

# The two resource packs: deterministic tar files of the resource folder's
# catalog pictures (full-size originals and their previews), so that the same
# resources always give the same bytes and a thin update can keep them.
set(NUBO_VAULT_DIR ${CMAKE_BINARY_DIR}/share/vault)
add_custom_command(
  OUTPUT ${NUBO_VAULT_DIR}/previews.pvault ${NUBO_VAULT_DIR}/originals.pvault
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/make-vault-packs.sh ${CMAKE_BINARY_DIR}/share/nubo-album ${NUBO_VAULT_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make-vault-packs.sh
  COMMENT "Packing the resource packs"
  VERBATIM)
add_custom_target(nubo-vault-packs ALL DEPENDS ${NUBO_VAULT_DIR}/previews.pvault ${NUBO_VAULT_DIR}/originals.pvault)
if(TARGET nubo-resources)
  add_dependencies(nubo-vault-packs nubo-resources)
endif()
install(FILES ${NUBO_VAULT_DIR}/previews.pvault ${NUBO_VAULT_DIR}/originals.pvault
        DESTINATION ${NUBO_INSTALL_DIR}/share/vault)
