lisorel_test(test_app
  SOURCES
    appfixture.h
    test_updatecheck.cpp
    test_richtext.cpp
    test_longtextlayout.cpp
    test_scriptlist.cpp
    test_editor.cpp
    test_mainwindow.cpp
    test_frenchlocale.cpp
    test_windowsizes.cpp
  LIBS lisorel_app_ui Qt6::Network)
# The sharing model alone, without widgets.
lisorel_test(test_scriptsharing SOURCES appfixture.h test_scriptsharing.cpp LIBS lisorel_app)

# Starts as the application does under the locale it is given and prints what
# Qt's own dialogs would show (the locale test runs it).
add_executable(locale_probe localeprobe.cpp)
target_link_libraries(locale_probe PRIVATE lisorel_app Qt6::Widgets)
add_dependencies(test_app locale_probe)
target_compile_definitions(test_app PRIVATE LISOREL_LOCALE_PROBE="$<TARGET_FILE:locale_probe>")
# Quits while an import still runs (the editor test runs it).
add_executable(import_quitter importquitter.cpp)
target_link_libraries(import_quitter PRIVATE lisorel_app_ui lisorel_doubles_base)
add_dependencies(test_app import_quitter)
target_compile_definitions(test_app PRIVATE LISOREL_IMPORT_QUITTER="$<TARGET_FILE:import_quitter>")
