// Reading text layout: see prompter_text_controller.h
