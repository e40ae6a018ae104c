#pragma once
// Entry, game path, configuration and log of the engine library.
#include "vorn2/api.h"

VORN2_API int vorn2_main(int argc, char** argv);
VORN2_API void vorn_set_game_path(const char* paths);
VORN2_API void vorn_load_configuration(const char* fileName);

VORN2_API void slog(const char* format, ...) __attribute__((format(printf, 1, 2)));
VORN2_API void vorn_set_log_file(const char* fileName);
