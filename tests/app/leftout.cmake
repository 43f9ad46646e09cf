# The update check and the journal upload as LISOREL_UPDATE_CHECK=OFF and
# LISOREL_JOURNAL_UPLOAD=OFF build them: their objects hold no network request,
# while the same files built with them on do (which shows the check can see one).
add_library(lisorel_leftout_objects OBJECT ${PROJECT_SOURCE_DIR}/src/app/updatecheck.cpp
  ${PROJECT_SOURCE_DIR}/src/journal/journaluploader.cpp)
target_include_directories(lisorel_leftout_objects PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(lisorel_leftout_objects PRIVATE ${LISOREL_WARNINGS})
target_compile_definitions(lisorel_leftout_objects PRIVATE LISOREL_UPDATE_CHECK=0 LISOREL_JOURNAL_UPLOAD=0
  LISOREL_SERVER_URL="${LISOREL_SERVER_URL}" LISOREL_VERSION="${PROJECT_VERSION}"
  LISOREL_BUILD_NUMBER="${LISOREL_BUILD_NUMBER}")
target_link_libraries(lisorel_leftout_objects PRIVATE Qt6::Core Qt6::Network)
add_test(NAME leftout_requests
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/leftout-requests "$<TARGET_OBJECTS:lisorel_leftout_objects>"
    "$<$<BOOL:${LISOREL_UPDATE_CHECK}>:$<TARGET_FILE:lisorel_app>>"
    "$<$<BOOL:${LISOREL_JOURNAL_UPLOAD}>:$<TARGET_FILE:lisorel_journal>>"
  COMMAND_EXPAND_LISTS)
