#pragma once
// Paths as the system's settings and files write them, made fit for this file system: '\' becomes '/',
// repeated separators collapse and a leading "./" goes. Letter case is kept exactly. Also the folder of
// the running program, from which our own libraries and generated assets are loaded.

#include <string>

// "bitmaps\\cards\\\\1.bmp" -> "bitmaps/cards/1.bmp"; ".\\servercfg.ini" -> "servercfg.ini".
std::string NormalizePath(const std::string& path);

// The folder that holds the running program, without a trailing '/'; "." when it cannot be found.
std::string ProgramFolder();

// folder + '/' + name, with name normalised; name alone when folder is empty.
std::string JoinPath(const std::string& folder, const std::string& name);
