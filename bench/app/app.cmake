# Cost of one keystroke in the editor (the whole text goes to RTF), alone and with
# a second main window following it, and of a peer's one-word change applied to a
# long text.
lisorel_bench(bench_editor SOURCES bench_editor.cpp LIBS lisorel_app_ui)
