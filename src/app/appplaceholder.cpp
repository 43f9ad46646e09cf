// Application models: see application.h
