lisorel_test(test_app
  SOURCES
    appfixture.h
    test_updatecheck.cpp
    test_richtext.cpp
    test_scriptlist.cpp
    test_editor.cpp
    test_mainwindow.cpp
    test_frenchlocale.cpp
  LIBS lisorel_app_ui Qt6::Network)
# The sharing model alone, without widgets.
lisorel_test(test_scriptsharing SOURCES appfixture.h test_scriptsharing.cpp LIBS lisorel_app)

# Starts as the application does under the locale it is given and prints what
# Qt's own dialogs would show (the locale test runs it).
add_executable(locale_probe localeprobe.cpp)
target_link_libraries(locale_probe PRIVATE lisorel_app Qt6::Widgets)
add_dependencies(test_app locale_probe)
target_compile_definitions(test_app PRIVATE LISOREL_LOCALE_PROBE="$<TARGET_FILE:locale_probe>")
