# Script text core: words, attributed text, RTF, HTML, import, comparison, documents.
lisorel_test(test_script_text
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/textsamples.h
    ${CMAKE_CURRENT_LIST_DIR}/test_words.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_attributedtext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_textcomparison.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_document.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_rtf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_html.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_importer.cpp
  LIBS lisorel_script)
